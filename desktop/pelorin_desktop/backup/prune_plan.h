#pragma once
// The prune's rule as a pure plan: every point stays for 24 hours, then one a day (the newest of
// its UTC day) for keep_days days; the size limit comes first, dropping the oldest until the
// folder fits; the newest point and the newest restorable one are never dropped.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop::backup {

inline constexpr std::chrono::hours KEEP_ALL{24};

struct PointInfo {
  std::string name;
  // None when the manifest's made does not read as UTC with microseconds.
  std::optional<TimePoint> made;
  // Every digest the manifest names, with its blob's size on disk (0 when it cannot be looked at).
  std::map<std::string, std::uint64_t> blobs;
  // The manifest file's size (0 when it cannot be looked at).
  std::uint64_t size = 0;
  bool restorable = false;
};

struct PrunePlan {
  // The names to drop, oldest first.
  std::vector<std::string> drop;
  // The bytes the folder holds after.
  std::uint64_t total = 0;
  bool operator==(const PrunePlan&) const = default;
};

// points oldest first; beside: the bytes the folder holds beside the points.
PrunePlan plan_prune(const std::vector<PointInfo>& points, std::uint64_t limit, TimePoint now, std::uint64_t keep_days,
                     std::uint64_t beside = 0);

}  // namespace desktop::backup
