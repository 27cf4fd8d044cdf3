// The prune's plan as a table: the day rule, the protected points and the size limit, over
// points that read nothing from disk.
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/backup/prune_plan.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::backup {
namespace {

using std::chrono::hours;

// The text must be a time that parse_utc_seconds accepts, since its result is dereferenced without
// a check.
TimePoint at(const char* text) { return *parse_utc_seconds(text); }

// A point with its own blob of `blob` bytes and a manifest of 10 bytes.
PointInfo point(const std::string& name, std::optional<TimePoint> made, bool restorable = true,
                std::uint64_t blob = 100) {
  // The blob is named after its point, so no two points made here share bytes and dropping one
  // frees exactly its blob and manifest: 110 bytes by default. The totals expected below build on
  // that figure.
  return PointInfo{name, made, {{name + "-blob", blob}}, 10, restorable};
}

TEST(BackupPrunePlan, TheDayRuleTheProtectedPointsAndTheLimit) {
  const TimePoint now = at("2026-06-15T12:00:00Z");
  const std::uint64_t big = 1'000'000;
  // A plan is the names to drop, then the bytes left after the drop. Those bytes include `beside`,
  // so no points with 500 beside gives 500.
  struct Case {
    std::string what;
    std::vector<PointInfo> points;
    std::uint64_t limit;
    std::uint64_t keep_days;
    std::uint64_t beside;
    PrunePlan plan;
  };
  // The 24-hour line falls at 2026-06-14T12:00:00Z. In the second case points 1 and 2 share 12
  // June and lie before it, so 1 goes and 330 bytes become 220.
  const std::vector<Case> cases = {
      {"no points", {}, big, 30, 500, {{}, 500}},
      {"two on one UTC day older than 24 hours: the newer stays",
       {point("1", at("2026-06-12T01:00:00Z")), point("2", at("2026-06-12T05:00:00Z")), point("3", now - hours(1))},
       big,
       30,
       0,
       {{"1"}, 220}},
      {"the newest point older than 24 hours takes no day",
       {point("1", at("2026-06-13T01:00:00Z")), point("2", at("2026-06-13T05:00:00Z"))},
       big,
       30,
       0,
       {{}, 220}},
      {"a point with no made time is never dropped by the day rule",
       {point("1", std::nullopt), point("2", at("2026-06-01T00:00:00Z")), point("3", at("2026-06-01T01:00:00Z")),
        point("4", now)},
       big,
       30,
       0,
       {{"2"}, 330}},
      {"... only by the size limit", {point("1", std::nullopt), point("2", now)}, 150, 30, 0, {{"1"}, 110}},
      {"keep_days 0 drops every point older than 24 hours but the protected",
       {point("1", at("2026-06-12T01:00:00Z"), true), point("2", at("2026-06-13T01:00:00Z"), false),
        point("3", now - hours(25), false), point("4", now - hours(2), false)},
       big,
       0,
       0,
       {{"2", "3"}, 220}},
      {"points older than keep_days go",
       {point("1", at("2026-05-01T00:00:00Z")), point("2", at("2026-06-05T00:00:00Z")), point("3", now)},
       big,
       10,
       0,
       {{"1"}, 220}},
      {"over the limit with only points from the last 24 hours: the oldest go until it fits",
       {point("1", now - hours(4)), point("2", now - hours(3)), point("3", now - hours(2)), point("4", now - hours(1))},
       250,
       30,
       0,
       {{"1", "2"}, 220}},
      {"the bytes beside the points count toward the limit",
       {point("1", now - hours(2)), point("2", now - hours(1))},
       250,
       30,
       100,
       {{"1"}, 210}},
      {"only the newest and the newest restorable left: nothing goes",
       {point("1", now - hours(2), true), point("2", now - hours(1), false)},
       1,
       30,
       0,
       {{}, 220}},
  };
  // Every case runs through this one line, so `what` is needed to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(plan_prune(c.points, c.limit, now, c.keep_days, c.beside), c.plan) << c.what;
}

TEST(BackupPrunePlan, ABlobNamedByKeptPointsCountsOnceAndGoesWithTheLast) {
  const TimePoint now = at("2026-06-15T12:00:00Z");
  // Point 3 is both the newest and the newest restorable, so one point fills both protected places
  // and 1 and 2 are free to go.
  std::vector<PointInfo> points = {
      {"1", now - hours(3), {{"shared", 1000}, {"a", 10}}, 10, true},
      {"2", now - hours(2), {{"shared", 1000}, {"b", 10}}, 10, true},
      {"3", now - hours(1), {{"c", 10}}, 10, true},
  };
  // 1000 + 30 of own blobs + 30 of manifests; dropping 1 frees only its own 20.
  EXPECT_EQ(plan_prune(points, 1060, now, 30), (PrunePlan{{}, 1060}));
  // A total equal to the limit fits, so 1060 drops nothing, while one byte less costs point 1. The
  // shared blob stays counted because point 2 still names it.
  EXPECT_EQ(plan_prune(points, 1059, now, 30), (PrunePlan{{"1"}, 1040}));
  // Dropping point 1 leaves 1040, still one byte over. Point 2 then takes the last reference to
  // the shared blob with it: 1040 - 1000 - 10 - 10 = 20.
  EXPECT_EQ(plan_prune(points, 1039, now, 30), (PrunePlan{{"1", "2"}, 20}));
}

}  // namespace
}  // namespace desktop::backup
