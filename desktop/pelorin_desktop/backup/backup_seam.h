#pragma once
// What the engine folder's parts use of backups and restore drills: the backup folder's check,
// making a backup, its standing and line, and what the light reads of them.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/backup/backup_line.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

inline constexpr std::string_view UNCHECKED = "the backup could not be checked: ";
inline constexpr std::string_view DRILL_UNCHECKED = "the restore drill could not be checked: ";

struct StatusProblems {
  std::vector<std::string> red;
  std::vector<std::string> amber;
};
// What an unfinished rollback (red), the backup and the restore drill (amber) add to the light
// and the nightly verify. Never raises: a health that cannot be had is an amber reason.
StatusProblems status_problems(Engine& engine, TimePoint now);

}  // namespace desktop::backup
