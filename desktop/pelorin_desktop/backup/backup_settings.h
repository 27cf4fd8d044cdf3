#pragma once
// The backup settings, backup.json at the top of the engine folder: an ordinary sealed engine
// file read from the live file each time it is needed, so an edit made outside the program is
// seen at once (and sealed by the next pass like any engine file). A changed folder only
// changes where new copies go: restores trust only manifests the live record vouches for.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::backup {

inline constexpr std::string_view SETTINGS_FILE = "backup.json";
inline constexpr std::string_view SETTINGS_NOTE = "changed the backup settings";
inline constexpr std::string_view LIMIT_REFUSED = "the size limit must be a whole number of bytes above zero";

struct Settings {
  // The backup folder; when none was picked, the engine folder's old "backup" folder, which is
  // only ever read from.
  std::filesystem::path folder;
  std::uint64_t limit_bytes = 5 * GB;
  // Read, checked and written back unchanged; no rule uses it.
  std::uint64_t keep_newest = 30;
  // The days for which the prune keeps one point a day.
  std::uint64_t keep_days = 30;
  // Whether the file names a folder.
  bool chosen = false;
  bool operator==(const Settings&) const = default;
};

// The settings from the live file; every default and no folder when it is missing. Refused
// (desktop::Error, refused) with the field's sentence or the folder check's; a file that cannot
// be read fails with the system's words.
Settings read_settings(Engine& engine, System system = this_system());
// The same over bytes already read (the fuzz target's door).
Settings settings_of(Engine& engine, std::string_view bytes, System system = this_system());

// The bytes the program writes: two-blank indentation, members v, limit_bytes, keep_newest,
// keep_days and folder (absent when none was chosen), non-ASCII as \u escapes, a final line feed.
std::string settings_bytes(const Settings& settings);

// Changes the folder (after its check) or the limit, or both, keeping the rest, and seals the
// file at once as the person's. Gives the settings read back. Nothing is written when the file
// there cannot be read, the folder or the limit is refused, or the store does not check out.
Settings save_settings(Engine& engine, const std::optional<std::string>& folder,
                       const std::optional<nlohmann::json>& limit_bytes,
                       const std::optional<std::filesystem::path>& home = std::nullopt, System system = this_system());

}  // namespace desktop::backup
