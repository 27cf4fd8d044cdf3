// A row held as a value reads the same through its views whether its line was in the fixed
// form or went to the general reader, and a copy or a move keeps its views on its own bytes.
#include "seal/ledger/row_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "seal/verify/note_ledger.h"

namespace seal {
namespace {

TEST(RowValue, FixedAndGeneralLinesReadAlike) {
  struct Case {
    std::string line;
    bool fixed;
    bool placeholder;
    RowKind kind;
  };
  const Case cases[] = {
      {R"({"chain":"ab","kind":"removed","path":"a.md"})", true, false, RowKind::removed},
      {R"({"kind": "removed", "path":"a.md"})", false, false, RowKind::removed},  // white space
      {R"({"path":"a.md","kind":"removed"})", false, false, RowKind::removed},    // keys out of order
      {R"({"kind":"remov\u0065d"})", false, false, RowKind::removed},             // an escape not written
      {R"({"path":"a.md","size":1.0})", true, false, RowKind::write},             // written back the same way
      {R"({"path":"a.md"})"
       "\r\n",
       true, false, RowKind::write},  // its line ending taken off
      {"not a row", true, true, RowKind::write},
  };
  for (const Case& c : cases) {
    const RowValue row = RowValue::read(c.line);
    EXPECT_EQ(row.fixed(), c.fixed) << c.line;
    EXPECT_EQ(row.placeholder(), c.placeholder) << c.line;
    EXPECT_EQ(row.kind(), c.kind) << c.line;
  }
  EXPECT_EQ(chain_or_null(RowValue::read(R"({"chain":"ab"})")), Json("ab"));
  EXPECT_EQ(chain_or_null(RowValue::read(R"({"chain":7})")), Json(nullptr));
}

TEST(RowValue, CopiesAndMovesKeepTheirViewsOnTheirOwnBytes) {
  std::vector<RowValue> rows;
  for (int i = 0; i < 50; ++i)  // short texts live inside the string object, long ones outside
    rows.push_back(RowValue::read(R"({"path":")" + std::string(static_cast<std::size_t>(i), 'p') + R"("})"));
  std::vector<RowValue> copies = rows;
  rows.clear();
  for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i][Field::path].text(), std::string(i, 'p'));
  RowValue moved = std::move(copies.back());
  EXPECT_EQ(moved[Field::path].text(), std::string(49, 'p'));
}

TEST(RowValue, SameAsRowComparesSizeAndDigestAsFound) {
  const std::string bytes = "abc";
  const std::string sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(same_as_row(RowValue::read(R"({"sha256":")" + sha + R"(","size":3})"), bytes));
  EXPECT_FALSE(same_as_row(RowValue::read(R"({"sha256":")" + sha + R"(","size":4})"), bytes));
  EXPECT_FALSE(same_as_row(RowValue::read(R"({"sha256":")" + sha + R"(","size":3.0})"), bytes));
  EXPECT_FALSE(same_as_row(RowValue::read(R"({"sha256":")" + sha + R"(","size":"3"})"), bytes));
  EXPECT_FALSE(same_as_row(RowValue::read(R"({"size":3})"), bytes));
}

}  // namespace
}  // namespace seal
