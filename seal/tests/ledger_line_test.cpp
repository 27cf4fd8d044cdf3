// The ledger's lines as the store hands them out: each one a row, or a line that is not one
// carried beside the rows with no row at all. A real row whose only field happens to be named
// "_unreadable" is a row, and every reader of the store's lines judges it as one.
// The known leaves come from ledger_line_vectors.py beside this file.
#include <gtest/gtest.h>

#include <fstream>

#include "seal/core/problem_codes.h"
#include "seal/core/refused.h"
#include "seal/evidence/pin_view.h"
#include "seal/runner/day_fold_writer.h"
#include "seal/store/row_reader.h"
#include "seal/verify/note_checks.h"
#include "seal/verify/verify.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

class LedgerLines : public StoreTest {
 protected:
  // Two rows the store wrote, a real row whose only field is "_unreadable", then a line that
  // is not a row.
  void write_ledger() {
    set_time("2026-10-17T09:00:00.000000Z");
    store().write("a.md", "one");
    advance(std::chrono::seconds(1));
    store().write("a.md", "two");
    std::ofstream(store_root() / "ledger.jsonl", std::ios::app) << "{\"_unreadable\":\"text\"}\nnot a row\n";
  }
};

std::vector<std::string> codes_at(const Problems& found, std::int64_t index) {
  std::vector<std::string> out;
  for (const Problem& p : found)
    if (p.index == index) out.push_back(p.code);
  return out;
}

TEST_F(LedgerLines, ARowNamedLikeAnUnreadableLineIsARowAndALineThatIsNoRowHasNone) {
  write_ledger();
  const auto [lines, odd] = store().read_rows();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(odd.empty());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(lines[i].readable()) << i;
  EXPECT_EQ(lines[2].json(), Json({{"_unreadable", "text"}}));
  ASSERT_FALSE(lines[3].readable());
  EXPECT_EQ(lines[3].unreadable->text, "not a row");
  EXPECT_TRUE(lines[3].json().is_null());
  EXPECT_EQ(row_of(lines[3]), nullptr);

  // Either way a line's leaf is the one the store's tree holds for it: the real row's over
  // its own bytes, the unreadable line's over its text written out as a stand-in.
  EXPECT_EQ(to_hex(line_leaf(lines[2])), "4979d10e5fc5c41e746ad1cb4ee54f932508be133054a9685868a4ed98018591");
  EXPECT_EQ(to_hex(line_leaf(lines[3])), "74a814c5a582205c447c64661f24dec3187b3400279747a86bbf92dddfdec68d");
  EXPECT_EQ(tree_of(lines).root(), store().refresh_leaves().root());

  // Read again one at a time, by index, the lines come the same way.
  store().refresh_cache();
  RowReader reader(store().ledger(), store().leaves());
  const LedgerLine again = reader(2);
  EXPECT_TRUE(again.readable());
  EXPECT_EQ(again.json(), lines[2].json());
  const LedgerLine unreadable = reader(3);
  ASSERT_FALSE(unreadable.readable());
  EXPECT_EQ(unreadable.unreadable->text, "not a row");
  EXPECT_THROW(reader(4), std::out_of_range);
}

TEST_F(LedgerLines, EveryReaderOfTheStoresLinesJudgesSuchARowAsARow) {
  write_ledger();
  // Verify reads the file itself; the note check is handed the store's lines. Both find the
  // row's missing fields at row 2 and the unreadable line at row 3.
  const Problems verified = verify(store());
  const Problems checked = check(store(), "a.md");
  for (const Problems* found : {&verified, &checked}) {
    EXPECT_EQ(codes_at(*found, 2), std::vector<std::string>{codes::MISSING_FIELDS});
    EXPECT_EQ(codes_at(*found, 3), std::vector<std::string>{codes::ROW_UNREADABLE});
  }

  // Folding reads the store's lines too: the row has no time of its own, so nothing is
  // folded, while the unreadable line is left to verify.
  set_time("2026-10-19T09:00:00.000000Z");
  try {
    fold_missing(store());
    FAIL() << "folded over a row without a time";
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "row 2 has no real timestamp (none), run verify");
  }
}

}  // namespace
}  // namespace seal::testing
