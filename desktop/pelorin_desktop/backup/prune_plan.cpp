/*
 * Decides by names, times and sizes alone and touches no file. It first guards the points that
 * must stay, then applies the day rule, adds up what is left, and drops the oldest unguarded
 * points until the total fits. Points must come oldest first, as the order stands for age
 * throughout.
 */
#include "desktop/pelorin_desktop/backup/prune_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace desktop::backup {
namespace {

// Beyond this a longer keep changes nothing, and the arithmetic stays in range.
constexpr std::uint64_t MOST_DAYS = 1000000;

// Floor rather than truncation, so a time before 1970 falls in its own day: one hour before the
// epoch is day -1, not 0.
std::int64_t utc_day(TimePoint at) { return std::chrono::floor<std::chrono::days>(at).time_since_epoch().count(); }

}  // namespace

PrunePlan plan_prune(const std::vector<PointInfo>& points, std::uint64_t limit, TimePoint now, std::uint64_t keep_days,
                     std::uint64_t beside) {
  PrunePlan plan;
  plan.total = beside;
  if (points.empty()) return plan;
  const std::size_t n = points.size();
  std::vector<bool> guarded(n, false), dropped(n, false);
  guarded[n - 1] = true;
  for (std::size_t i = n; i-- > 0;)
    if (points[i].restorable) {
      guarded[i] = true;
      break;
    }

  // The day rule, newest first.
  const TimePoint recent = now - KEEP_ALL;
  // Capped before the cast, as a huge unsigned keep_days could turn negative. On day 20000 with 30
  // days to keep, the first day is 19970.
  const std::int64_t first_day = utc_day(now) - static_cast<std::int64_t>(std::min(keep_days, MOST_DAYS));
  std::vector<std::int64_t> taken;
  for (std::size_t i = n; i-- > 0;) {
    const PointInfo& p = points[i];
    // A point passed over here does not take its day, so a guarded point and one older point of
    // the same day can both stay.
    if (!p.made || *p.made >= recent || guarded[i]) continue;
    const std::int64_t day = utc_day(*p.made);
    if (day < first_day || std::find(taken.begin(), taken.end(), day) != taken.end()) {
      dropped[i] = true;
    } else {
      taken.push_back(day);
    }
  }

  // The size of what is kept: each blob once, however many kept points name it.
  std::unordered_map<std::string_view, std::pair<std::uint64_t, std::uint64_t>> blobs;  // count, size
  for (std::size_t i = 0; i < n; ++i) {
    if (dropped[i]) continue;
    plan.total += points[i].size;
    for (const auto& [digest, size] : points[i].blobs) {
      auto [at, fresh] = blobs.try_emplace(digest, 0, size);
      if (fresh) plan.total += size;
      ++at->second.first;
    }
  }

  // The size limit, oldest first.
  for (std::size_t i = 0; i < n && plan.total > limit; ++i) {
    if (dropped[i] || guarded[i]) continue;
    dropped[i] = true;
    // The min keeps the unsigned total from wrapping below zero.
    plan.total -= std::min(plan.total, points[i].size);
    for (const auto& [digest, size] : points[i].blobs) {
      auto& [count, blob_size] = blobs.at(digest);
      // A blob's bytes come off only with the last kept point that names it. If two points share a
      // 40-byte blob, dropping the first leaves the 40 in the total.
      if (--count == 0) plan.total -= std::min(plan.total, blob_size);
    }
  }

  for (std::size_t i = 0; i < n; ++i)
    if (dropped[i]) plan.drop.push_back(points[i].name);
  return plan;
}

}  // namespace desktop::backup
