// A row handed in to be appended is written exactly as it was handed in: its known fields
// go to their members only when they hold their own type, and every other value is kept.
#include "seal/ledger/new_row.h"

#include <gtest/gtest.h>

namespace seal {
namespace {

TEST(NewRow, EveryRowHandedInComesBackAsItWas) {
  const char* rows[] = {
      R"({"path":"a.md","sha256":"00","size":3,"ts":"2026-10-01T00:00:00.000000Z"})",
      R"({"kind":"write","path":"a.md","size":3})",                // a write that spells its kind
      R"({"kind":"bogus","path":"a.md"})",                         // no kind of the eight
      R"({"kind":7,"ts":5,"path":null,"sha256":[1],"size":"3"})",  // known keys of other types
      R"({"size":-1})",
      R"({"size":18446744073709551615})",  // past 64 signed bits
      R"({"size":1.5})",
      R"({"by":"runner","kind":"removed","corrects":null,"reason":"gone","unsealed":true})",
      R"({})",
  };
  for (const char* text : rows) {
    const Json row = Json::parse(text);
    EXPECT_EQ(canonical(NewRow::from_json(row).json()), canonical(row)) << text;
  }
}

TEST(NewRow, KindAndNoteAreReadFromTheFieldsAsSet) {
  struct Case {
    const char* row;
    RowKind kind;
    bool note;
  };
  const Case cases[] = {
      {R"({"path":"a.md"})", RowKind::write, true},
      {R"({"kind":"write","path":"a.md"})", RowKind::write, true},
      {R"({"kind":"adopted","path":"a.md"})", RowKind::adopted, true},
      {R"({"kind":"removed","path":7})", RowKind::removed, false},
      {R"({"kind":"pause","path":"a.md"})", RowKind::pause, false},
      {R"({"kind":"bogus","path":"a.md"})", RowKind::other, false},
  };
  for (const Case& c : cases) {
    const NewRow row = NewRow::from_json(Json::parse(c.row));
    EXPECT_EQ(row.kind(), c.kind) << c.row;
    EXPECT_EQ(row.note(), c.note) << c.row;
  }
}

TEST(NewRow, SettingAKnownFieldAgainReplacesItWhateverItsType) {
  NewRow row(RowKind::write, "2026-10-01T00:00:00.000000Z");
  row.set("size", "three");
  EXPECT_FALSE(row.size());
  row.set("size", 3);
  EXPECT_EQ(row.json().dump(), R"({"size":3,"ts":"2026-10-01T00:00:00.000000Z"})");
  row.set("kind", "pause");
  row.erase("kind");
  EXPECT_EQ(row.kind(), RowKind::write);
  EXPECT_FALSE(row.has("kind"));
}

}  // namespace
}  // namespace seal
