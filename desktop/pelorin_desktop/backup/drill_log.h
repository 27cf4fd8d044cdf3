#pragma once
// The restore drills' log restore_drills.txt: one dated line per drill, appended onto the
// bytes of its sealed copy and sealed by "restore-drill" with fields that say how the drill
// went. How the drills stand is read from those rows, never from the file's text, so a line
// typed into the file cannot stand in for a drill.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

inline constexpr std::string_view DRILL_NEVER =
    "no restore drill has been run yet; run pelorin restore-drill to prove the backup restores";
inline constexpr std::string_view DRILL_EDITED =
    "restore_drills.txt does not match its sealed copy, so nothing was written over it";
// How each amber reason about the newest drill starts.
inline constexpr std::string_view LAST_DRILL = "the last restore drill";
inline constexpr std::string_view DRILL_MISSING = "restore_drills.txt is missing, so nothing was written";
inline constexpr int DRILL_EVERY_DAYS = 30;

// "<UTC with microseconds> (<local %Y-%m-%d %H:%M:%S %z> local time)".
std::string drill_stamp(TimePoint at);

// Appends the line (line feeds and carriage returns inside it made blanks) onto the sealed
// copy's bytes and seals the whole file through seal-now by "restore-drill" with the drill's
// fields and note. Refused with DRILL_EDITED or DRILL_MISSING, or as seal-now refuses, with
// nothing written.
void log_drill(Engine& engine, std::string_view line, bool passed, TimePoint at, std::optional<std::uint64_t> point);

struct LastDrill {
  std::string outcome;
  std::optional<TimePoint> when{};
  std::optional<std::uint64_t> point{};
};
// The newest drill row, or none; raises when the ledger cannot be read.
std::optional<LastDrill> last_drill(Engine& engine);

// ("green", "") or ("amber", reason); raises when the ledger cannot be read.
std::pair<std::string, std::string> drill_health(Engine& engine, TimePoint now);

}  // namespace desktop::backup
