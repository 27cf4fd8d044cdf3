// One note's history lines, over a ledger written by hand so every kind of row and every odd
// value stands where the test wants it.
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace seal::testing {
namespace {

class NoteHistory : public StoreTest {
 protected:
  void put_rows(const std::vector<Json>& rows, const std::string& extra_lines = "") {
    std::string text;
    for (const auto& r : rows) text += canonical(r) + "\n";
    std::filesystem::create_directories(store_root());
    write_text(store_root() / "ledger.jsonl", text + extra_lines);
  }
};

const std::string SHA_A = "aaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string SHA_B = "bbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccccccccccccccccc";

TEST_F(NoteHistory, EveryKindOfNoteRowInItsOwnWords) {
  put_rows({
      {{"ts", "T0"}, {"path", "n.md"}, {"sha256", SHA_A}, {"size", 5}, {"seq", 0}, {"chain", "c0"}},
      {{"ts", "T1"}, {"path", "other.md"}, {"sha256", SHA_A}, {"size", 5}, {"seq", 1}, {"chain", "c1"}},
      {{"ts", "T2"},
       {"kind", "correction"},
       {"path", "n.md"},
       {"sha256", SHA_B},
       {"size", 14},
       {"reason", "typo \"fix\"\n caf\u00e9"},
       {"corrects", "c0"},
       {"seq", 2},
       {"chain", "c2"}},
      {{"ts", "T3"}, {"kind", "pause"}, {"reason", "away"}, {"seq", 3}, {"chain", "c3"}},
      {{"ts", "T4"},
       {"kind", "synced"},
       {"path", "n.md"},
       {"sha256", SHA_A},
       {"size", 5},
       {"reason", "away"},
       {"corrects", "c2"},
       {"unsealed", true},
       {"seq", 4},
       {"chain", "c4"}},
      {{"ts", "T5"}, {"kind", "removed"}, {"path", "n.md"}, {"reason", "gone"}, {"corrects", "c4"}, {"chain", "c5"}},
      {{"ts", "T6"},
       {"kind", "adopted"},
       {"path", "n.md"},
       {"sha256", SHA_B},
       {"size", 1},
       {"seq", true},
       {"chain", "c6"}},
      {{"ts", "T7"},
       {"kind", "adopted"},
       {"path", "n.md"},
       {"sha256", SHA_B},
       {"size", 1},
       {"reason", 7},
       {"seq", 7},
       {"chain", "c7"}},
      {{"ts", "T8"},
       {"kind", "correction"},
       {"path", "n.md"},
       {"sha256", SHA_B},
       {"size", 1},
       {"reason", "r"},
       {"corrects", "feedface"},
       {"unsealed", false},
       {"seq", 8},
       {"chain", "c8"}},
  });
  const std::vector<std::string> expected = {
      "row 0, T0: written, 5 bytes, sha256 aaaaaaaaaaaa, chain c0",
      "row 2, T2: corrected, replaces row 0, reason: \"typo \\\"fix\\\"\\n caf\u00e9\", 14 bytes, sha256 bbbbbbbbbbbb, "
      "chain c2",
      "row 4, T4: synced from an edit made outside the store, replaces row 2, reason: \"away\", while sealing was "
      "paused (unsealed), 5 bytes, sha256 aaaaaaaaaaaa, chain c4",
      "row 5, T5: removed, reason: \"gone\", replaces row 4, chain c5",  // no seq: its index
      "row 6, T6: adopted as found on disk, history before this row unknown, 1 bytes, sha256 bbbbbbbbbbbb, chain c6",
      "row 7, T7: adopted as found on disk, history before this row unknown, reason: 7, 1 bytes, sha256 "
      "bbbbbbbbbbbb, chain c7",
      "row 8, T8: corrected, replaces unknown chain feedface, reason: \"r\", 1 bytes, sha256 bbbbbbbbbbbb, chain c8",
  };
  EXPECT_EQ(store().history("n.md"), expected);
  EXPECT_EQ(store().history("./n.md"), expected);  // the path is put in clean form first
  EXPECT_EQ(store().history("other.md").size(), 1u);
  EXPECT_TRUE(store().history("none.md").empty());
  EXPECT_THROW(store().history("../n.md"), std::invalid_argument);
}

TEST_F(NoteHistory, ReadsWithoutMakingAnything) {
  EXPECT_TRUE(store().history("n.md").empty());
  EXPECT_FALSE(std::filesystem::exists(store_root()));
  EXPECT_TRUE(store().rows().empty());
}

TEST_F(NoteHistory, RowsKeepUnreadableLinesBesideThemAndNameTheOddLines) {
  Json row = {{"ts", "T0"}, {"path", "n.md"}, {"sha256", SHA_A}, {"size", 5}, {"chain", "c0"}};
  put_rows({row}, "not a row\n" + canonical(row) + "\r\n{\"b\":1,\"a\":2}\n" + canonical(row));
  auto [rows, odd] = store().read_rows();
  ASSERT_EQ(rows.size(), 5u);
  ASSERT_FALSE(rows[1].readable());
  EXPECT_EQ(rows[1].unreadable->text, "not a row");
  EXPECT_TRUE(rows[1].json().is_null());
  EXPECT_TRUE(rows[2].readable());
  EXPECT_EQ(rows[2].json(), row);
  // Unreadable line 1 counts as in the fixed form; CR LF, key order and the missing line
  // ending make 2, 3 and 4 odd.
  EXPECT_EQ(odd, (std::set<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(store().history("n.md").size(), 3u);
}

TEST_F(NoteHistory, LinesOutsideTheFixedFormReadAsTheSameRows) {
  const std::vector<Json> rows = {
      {{"ts", "T0"}, {"path", "n.md"}, {"sha256", SHA_A}, {"size", 5}, {"seq", 0}, {"chain", "c0"}},
      {{"ts", "T1"},
       {"kind", "correction"},
       {"path", "n.md"},
       {"sha256", SHA_B},
       {"size", 14},
       {"reason", "caf\u00e9 \"q\""},
       {"corrects", "c0"},
       {"unsealed", 1},
       {"seq", 1},
       {"chain", "c1"}},
      {{"ts", "T2"}, {"kind", "removed"}, {"path", "n.md"}, {"reason", Json::array({1})}, {"corrects", 5}},
  };
  put_rows(rows);
  const std::vector<std::string> fixed = store().history("n.md");
  ASSERT_EQ(fixed.size(), 3u);
  EXPECT_EQ(fixed[1],
            "row 1, T1: corrected, replaces row 0, reason: \"caf\u00e9 \\\"q\\\"\", while sealing was paused "
            "(unsealed), 14 bytes, sha256 bbbbbbbbbbbb, chain c1");
  EXPECT_EQ(fixed[2], "row 2, T2: removed, reason: [1], replaces unknown chain 5, chain unknown");
  // The same rows with a space after each comma, keys out of order, an escape the form does
  // not write and a CR LF ending: none in the fixed form, all read by the general reader.
  std::string text;
  for (const Json& r : rows) {
    std::string line = canonical(r);
    for (std::size_t at = 0; (at = line.find(",\"", at)) != std::string::npos; at += 2) line.insert(at + 1, " ");
    text += line + "\r\n";
  }
  text.replace(text.find("\"n.md\""), 6, "\"n\\u002emd\"");
  text.replace(0, 1, "{\"zz\": 1, ");
  write_text(store_root() / "ledger.jsonl", text);
  EXPECT_EQ(store().history("n.md"), fixed);
}

}  // namespace
}  // namespace seal::testing
