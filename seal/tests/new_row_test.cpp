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

TEST(NewRow, TextIsTheStoreTextFormWrittenStraightFromTheFields) {
  const char* rows[] = {
      R"({"path":"a.md","sha256":"00","size":3,"ts":"2026-10-01T00:00:00.000000Z"})",
      R"({"kind":7,"ts":5,"path":null,"sha256":[1],"size":"3"})",
      R"({"size":18446744073709551615})",
      R"({"size":1.5,"kind":"write"})",
      R"({"chain":"c"})",
      R"({"a":1,"chain":"c","chaining":2,"ch":3})",  // keys on either side of "chain"
      R"({"chain":7,"z":1})",
      R"({"a":{"chain":"inner"},"b":"q\"uote","\u00e9":"\u00fc","kind":"removed","path":"n.md"})",
      R"({})",
  };
  for (const char* text : rows) {
    const Json row = Json::parse(text);
    EXPECT_EQ(NewRow::from_json(row).text(), canonical(row)) << text;
  }
}

TEST(NewRow, ChainedTextPutsTheChainOfTheRestInItsPlace) {
  // From new_row_vectors.py.
  const std::string prev(32, '0');
  const struct {
    Json row;
    const char* text;
  } cases[] = {
      {{{"path", "a.md"}, {"prev", prev}, {"seq", 1}, {"ts", "2026-10-01T00:00:00.000000Z"}},
       R"({"chain":"bac19c8ae6c8db33125a2065c352dac2","path":"a.md","prev":"00000000000000000000000000000000","seq":1,"ts":"2026-10-01T00:00:00.000000Z"})"},
      {{{"prev", prev}}, R"({"chain":"a4e882eb0aaa78dfb3e18d5c05de3f20","prev":"00000000000000000000000000000000"})"},
      {{{"a", 1}, {"chaining", "x"}, {"prev", prev}, {"\u00e9", "\u00fc"}},
       "{\"a\":1,\"chain\":\"cf296b8f8269f937943aac1891215afa\",\"chaining\":\"x\",\"prev\":"
       "\"00000000000000000000000000000000\",\"\u00e9\":\"\u00fc\"}"},
  };
  for (const auto& c : cases) {
    NewRow row = NewRow::from_json(c.row);
    row.set("chain", "stale");  // a chain already there is worked out again
    EXPECT_EQ(row.chained_text(), c.text) << c.row.dump();
    EXPECT_EQ(row.text(), c.text) << c.row.dump();
  }
  EXPECT_THROW(NewRow(RowKind::write, "t").chained_text(), std::logic_error);
}

}  // namespace
}  // namespace seal
