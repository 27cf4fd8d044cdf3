#pragma once
// What the engine folder's parts use of backups, restore drills and the weekly pin. The backup
// folder's check, making a backup and its standing are whole; the tray's line, the restore
// drill and the pin to our witness answer, for now, as they do before those are built.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

inline constexpr std::string_view UNCHECKED = "the backup could not be checked: ";
inline constexpr std::string_view PIN_OFF = "Pin to our witness is off, so nothing was pinned.";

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
// What a rollback, the backup and the restore drill add to the light: for now the backup's
// health alone.
StatusProblems status_problems(Engine& engine, TimePoint now);

struct WeeklyPin {
  int code = 0;
  std::string result;
  std::string line;
};
WeeklyPin run_weekly(Engine& engine, TimePoint now);

}  // namespace desktop::backup
