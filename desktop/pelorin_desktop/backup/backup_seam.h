#pragma once
// What the engine folder's parts use of backups, restore drills and the weekly pin. The check
// of a backup folder the person picks is whole; every other call answers, for now, as it does
// for a folder where no backup folder was ever picked: backups and the pin to our witness are
// not built into this version yet.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

inline constexpr std::string_view NOT_PICKED =
    "no backup folder has been picked yet; open the Backup page and press Use this folder, or choose a folder "
    "outside the memory folder";
inline constexpr std::string_view LEGACY =
    "your backups were kept inside the memory folder, where a lost disk takes them too; open the Backup page and "
    "press Use this folder, or choose a folder outside the memory folder";
inline constexpr std::string_view PIN_OFF = "Pin to our witness is off, so nothing was pinned.";

// The backup folder the person picked as a full path: white space trimmed, a leading "~"
// made the home folder. Writes nothing. Refused (desktop::Error) when it is blank, not a full
// path, inside the engine folder root or holding it, or a file.
std::filesystem::path check_target(Engine& engine, std::string_view folder, const std::filesystem::path& home);

struct BackupResult {
  bool ok = false;
  std::string error;
};
BackupResult back_up(Engine& engine, TimePoint now);

struct ScheduledBackup {
  bool ok = false;
  bool made = false;
  std::string line;
};
ScheduledBackup run_scheduled(Engine& engine, TimePoint now);

// The backup's own note with the last good backup from the sealed chain: empty.
nlohmann::json standing(Engine& engine);

// The backup's kind and words from such a note.
std::pair<std::string, std::string> line(const nlohmann::json& state, TimePoint now);

struct DrillResult {
  bool ok = false;
  std::string outcome;
  std::vector<std::string> problems;
  bool logged = false;
  std::string line;
};
DrillResult drill(Engine& engine, TimePoint now);

struct StatusProblems {
  std::vector<std::string> red;
  std::vector<std::string> amber;
};
// What a rollback, the backup and the restore drill add to the light.
StatusProblems status_problems(Engine& engine, TimePoint now);

struct WeeklyPin {
  int code = 0;
  std::string result;
  std::string line;
};
WeeklyPin run_weekly(Engine& engine, TimePoint now);

}  // namespace desktop::backup
