#pragma once
// The restore drill: the newest point restored into a temporary folder inside the engine
// folder's restore_drill_tmp, checked, and the folder removed; its outcome one dated line
// appended to restore_drills.txt and sealed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::restore {

struct DrillResult {
  bool ok = false;
  // "passed" or "failed".
  std::string outcome;
  std::optional<std::uint64_t> point{};
  std::vector<std::string> problems;
  bool logged = false;
  // Why the temporary folder remains, or none.
  std::optional<std::string> left_behind{};
  std::string line;
};

// Never raises for a failed restore: the failure is the outcome. A seal of the line that finds
// the store busy past its wait is passed on.
DrillResult drill(Engine& engine, TimePoint now, const std::optional<std::filesystem::path>& from = std::nullopt);

// Removes a whole folder (gone already is fine); when that fails, makes every entry that is not
// a link writable and tries once more. None when it is gone, else why. Never raises.
std::optional<std::string> remove_folder(const std::filesystem::path& folder);

}  // namespace desktop::restore
