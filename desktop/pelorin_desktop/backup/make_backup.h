#pragma once
// Making a backup: the point gathered under the store's lock, its missing copies and its
// manifest written into the backup folder after the lock is let go, and the manifest vouched
// for by a sealed line of the backup log; then the prune. And what the rest of the program asks
// of the backup: whether one is due, its health for the light, its standing, a check of the
// whole folder and the list of points.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

inline constexpr std::string_view NOT_PICKED =
    "no backup folder has been picked yet; open the Backup page and press Use this folder, or choose a folder "
    "outside the memory folder";
inline constexpr std::string_view LEGACY =
    "your backups were kept inside the memory folder, where a lost disk takes them too; open the Backup page and "
    "press Use this folder, or choose a folder outside the memory folder";
inline constexpr std::string_view NOTHING_SEALED = "nothing has been sealed yet";
inline constexpr std::string_view NOT_DUE = "a backup is not due yet";
inline constexpr std::string_view CLOCK_AHEAD =
    "the last backup in the record has a time ahead of this computer's clock, so it cannot be believed; check the "
    "clock, and the next backup puts it right";
inline constexpr std::string_view OLD = "no backup in more than 7 days";
inline constexpr std::string_view NONE_YET = "no backup has been made yet";
inline constexpr std::string_view LATE = "the backup is late: ";
inline constexpr std::string_view LAST_FAILED = "the last backup failed: ";
inline constexpr std::string_view SETTINGS_UNREADABLE = "the backup settings cannot be read: ";

struct BackupResult {
  bool ok = false;
  // Why the try failed; NOT_PICKED when no folder was picked.
  std::string error;
  // The new manifest's name; none when the newest point was confirmed instead.
  std::optional<std::string> made{};
  // The prune's line, when it said something.
  std::optional<std::string> pruned{};
  // The note after the try.
  nlohmann::ordered_json state = nlohmann::ordered_json::object();
};
// Never raises for a failed try: the failure is returned and recorded in the note (all but the
// answer that no folder was picked).
BackupResult back_up(Engine& engine, TimePoint now);

struct ScheduledBackup {
  bool ok = false;
  bool made = false;
  std::string line;
};
// A backup when one is due, with its line: "backed up point <n>", "backed up; nothing changed
// since the last point", "the backup did not happen: <why>", or NOT_DUE.
ScheduledBackup run_scheduled(Engine& engine, TimePoint now);

// Always after a pass that sealed something; otherwise when the record holds no believable
// backup or the last one is 12 hours old or more. Never raises.
bool due(Engine& engine, bool sealed_something, TimePoint now);

// ("green", "") or ("amber", reason); raises when the ledger cannot be read.
std::pair<std::string, std::string> health(Engine& engine, TimePoint now);

// The note with last_ok the record's last good backup, or null. Never raises.
nlohmann::json standing(Engine& engine);

// Every problem of the backup folder, oldest manifest first, then every blob whose bytes are
// not its name. Refused as the settings refuse.
std::vector<std::string> verify(Engine& engine, const std::optional<Settings>& settings = std::nullopt);

struct PointRow {
  std::string name;
  std::optional<std::uint64_t> point{};
  std::optional<std::string> made{};
  std::string when;
  std::size_t files = 0;
  bool trusted = false;
  std::string problem;
};
// Every point, newest first, for the Restore page. Refused as the settings refuse.
std::vector<PointRow> points(Engine& engine);

}  // namespace desktop::backup
