// The thin-interval arithmetic: floors, the lists in force, healing and exposure.
#include "seal/evidence/thin_intervals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seal {
namespace {

constexpr std::int64_t T0 = 1792227600;  // 2026-10-17T09:00:00Z; row r is dated T0 + 60 r

std::optional<std::int64_t> row_time(std::int64_t r) { return T0 + 60 * r; }

Listed list_at(std::int64_t row, std::int64_t k, std::vector<std::string> keys) {
  return Listed{row, k, std::move(keys), {}};
}

TEST(ThinIntervals, RowsSealedWhileOnlyOneOfTwoPinnedAreHealedByALaterFullHead) {
  // A list of k 2 sealed at row 10 names the witness and one cosigner; the witness signed
  // heads 20 and 30, the cosigner confirmed head 30 only.
  const std::vector<Listed> lists = {list_at(10, 2, {"W", "C"})};
  const std::vector<Vote> votes = {{"W", 20, T0 + 1205}, {"W", 30, T0 + 1900}, {"C", 30, T0 + 2000}};
  const Found f = intervals(40, row_time, lists, votes, "W", T0 + 5000);
  ASSERT_EQ(f.intervals.size(), 1u);
  const Interval& i = f.intervals[0];
  EXPECT_EQ(i.first, 0);
  EXPECT_EQ(i.last, 19);
  EXPECT_EQ(i.healed_by, 30);
  EXPECT_EQ(i.rows, 30);
  EXPECT_EQ(f.lines, std::vector<std::string>{
                         "thin: rows 0 to 19 sealed while only 1 of 2 witnesses pinned; healed by pin of head n 30 at "
                         "2026-10-17T09:33:20Z; exposed 2000 seconds, 30 rows"});
  EXPECT_EQ(f.full, std::make_pair(std::int64_t{30}, std::int64_t{2}));
}

TEST(ThinIntervals, WithNoListEveryWitnessedHeadIsFull) {
  const Found f = intervals(12, row_time, {}, {{"W", 5, std::nullopt}, {"X", 12, T0}, {"W", 9, T0}}, "W", T0);
  EXPECT_TRUE(f.intervals.empty());
  // Another key's vote counts for nothing without a list; head 12 is not witnessed.
  EXPECT_EQ(f.lines, std::vector<std::string>{"witnessed: every pinned row up to n 9 reached the floor of k 1"});
}

TEST(ThinIntervals, AKeyCountsOnlyUnderAListSealedBelowTheHead) {
  // C is named only by the list sealed at row 25: it counts for nothing at head 25.
  const std::vector<Listed> lists = {list_at(3, 1, {"W"}), list_at(25, 2, {"W", "C"})};
  const auto c = counted(lists, {{"W", 25, T0}, {"C", 25, T0}, {"C", 26, T0}, {"W", 26, T0}}, "W");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].second.size(), 1u);
  EXPECT_EQ(c[1].second.size(), 2u);
}

TEST(ThinIntervals, RangesMergeOnlyWithTheSameVotesFloorAndHealer) {
  const std::vector<Listed> lists = {list_at(0, 2, {"W", "C"})};
  // Heads 5 and 10 thin with one vote each and the same healer (15): one range.
  const Found same = intervals(20, row_time, lists,
                               {{"W", 5, T0}, {"W", 10, T0}, {"W", 15, T0 + 2500}, {"C", 15, T0 + 2500}}, "W", T0);
  ASSERT_EQ(same.lines.size(), 1u);
  EXPECT_EQ(same.lines[0],
            "thin: rows 0 to 9 sealed while only 1 of 2 witnesses pinned; healed by pin of head n 15 at "
            "2026-10-17T09:41:40Z; exposed 2500 seconds, 15 rows");
  // Nothing heals them: exposure runs to now, over the ledger's rows.
  const Found open = intervals(20, row_time, lists, {{"W", 5, T0}}, "W", T0 + 90);
  EXPECT_EQ(open.lines,
            std::vector<std::string>{
                "thin: rows 0 to 4 sealed while only 1 of 2 witnesses pinned; not healed: no head past row 4 "
                "has 2 of the witnesses yet; exposed 90 seconds so far, 20 rows"});
}

TEST(ThinIntervals, TheEarliestFullHeadHealsAndUnknownTimesComeLast) {
  const std::vector<Listed> lists = {list_at(0, 2, {"W", "C"})};
  // Head 20 reached its floor before head 10 did: 20 heals, though its n is higher.
  const Found f = intervals(
      30, row_time, lists,
      {{"W", 5, T0}, {"W", 10, T0 + 900}, {"C", 10, T0 + 900}, {"W", 20, T0 + 700}, {"C", 20, T0 + 700}}, "W", T0);
  ASSERT_EQ(f.intervals.size(), 1u);
  EXPECT_EQ(f.intervals[0].healed_by, 20);
  // A full head with no times heals only after those with one; alone, its time is unknown.
  const Found unknown =
      intervals(30, row_time, lists, {{"W", 5, T0}, {"W", 10, std::nullopt}, {"C", 10, std::nullopt}}, "W", T0);
  EXPECT_EQ(unknown.lines,
            std::vector<std::string>{
                "thin: rows 0 to 4 sealed while only 1 of 2 witnesses pinned; healed by pin of head n 10 "
                "at an unknown time; exposure in seconds could not be computed: the healing time is not "
                "known; 10 rows"});
  // A first row dated after its healing time gives no figure.
  const Found late = intervals(
      30, [](std::int64_t) { return std::optional<std::int64_t>(T0 + 99999); }, lists,
      {{"W", 5, T0}, {"W", 10, T0}, {"C", 10, T0}}, "W", T0);
  EXPECT_EQ(late.lines,
            std::vector<std::string>{
                "thin: rows 0 to 4 sealed while only 1 of 2 witnesses pinned; healed by pin of head n 10 at "
                "2026-10-17T09:00:00Z; exposure in seconds could not be computed: row 0's time is after the "
                "healing time; 10 rows"});
}

TEST(ThinIntervals, HeadsPastTheLedgerAddNoVoteAndRowsAfterTheNewestAreNotThin) {
  const std::vector<Listed> lists = {list_at(0, 2, {"W", "C"})};
  const Found f = intervals(10, row_time, lists, {{"W", 4, T0}, {"C", 4, T0}, {"W", 12, T0}, {"C", 12, T0}}, "W", T0);
  EXPECT_TRUE(f.intervals.empty());
  EXPECT_EQ(f.lines, std::vector<std::string>{"witnessed: every pinned row up to n 4 reached the floor of k 2"});
  EXPECT_EQ(stamp(std::nullopt), "an unknown time");
  EXPECT_EQ(seconds_of("2026-10-17T09:00:00Z"), T0);
  EXPECT_EQ(seconds_of("2026-10-17T09:00:01.900000Z"), T0 + 1);
  EXPECT_EQ(seconds_of("yesterday"), std::nullopt);
}

}  // namespace
}  // namespace seal
