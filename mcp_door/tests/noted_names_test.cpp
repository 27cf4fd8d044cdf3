// The quick looks over the ledger's lines: for a note name sealed under some spelling, which may
// say "maybe" where the library's full read of the rows finds nothing but never "no" where that
// read finds a row of the name under any spelling (a ledger it cannot read whole always says
// "maybe"); and for a note's newest note row, which is the very row the full read finds.
#include "mcp_door/seal_door/verdict/noted_names.h"

#include <gtest/gtest.h>

#include "door_test_support.h"
#include "seal/public/case_key.h"
#include "seal/public/seal.h"

namespace door_testing {
namespace {

// What the library's own read of every row finds: a note row whose path has the name's key.
bool full_look(const fs::path& store, const std::string& clean) {
  const seal::LastRows last = seal::Store::last_rows(seal::Store(store).rows());
  for (const auto& [path, _] : last)
    if (seal::case_key(path) == seal::case_key(clean)) return true;
  return false;
}

TEST(DoorNotedNames, NeverSaysNoWhereTheFullReadFindsASpelling) {
  Scratch scratch;
  const fs::path store = scratch / "store";
  // Lines as a ledger may hold them: the store's own form, escapes, a removal, a row with no
  // path, a torn last line, lines that are no object, a row whose path is not text.
  write_file(store / "ledger.jsonl",
             "{\"kind\": \"write\", \"path\": \"plan.md\", \"seq\": 0}\n"
             "{\"path\": \"caf\\u00e9.md\", \"seq\": 1}\n"
             "{\"kind\": \"removed\", \"path\": \"gone.md\", \"seq\": 2}\n"
             "{\"kind\": \"pause\", \"reason\": \"notes/paused.md\", \"seq\": 3}\n"
             "not a row at all\n"
             "\n"
             "{\"path\": 7, \"seq\": 5}\n"
             "{\"path\": \"Stra\xc3\x9f"
             "e.md\", \"seq\": 6}\r\n"
             "{\"path\": \"torn.md\", \"se");
  const struct {
    const char* name;
    bool maybe;
  } cases[] = {
      {"plan.md", true},        {"Plan.md", true},   {"PLAN.MD", true},    {"caf\xc3\xa9.md", true},
      {"CAF\xc3\x89.md", true}, {"gone.md", true},   {"STRASSE.md", true}, {"torn.md", false},
      {"paused.md", false},     {"plans.md", false}, {"7", false},         {"new/plan.md", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(door::may_be_noted(store / "ledger.jsonl", c.name), c.maybe) << c.name;
    if (full_look(store, c.name)) {
      EXPECT_TRUE(c.maybe) << c.name;
    }
  }
}

TEST(DoorNotedNames, TheNewestNoteRowIsTheOneTheFullReadFinds) {
  Scratch scratch;
  const fs::path store = scratch / "store";
  write_file(store / "ledger.jsonl",
             "{\"kind\": \"write\", \"path\": \"plan.md\", \"sha256\": \"a\", \"seq\": 0}\n"
             "{\"kind\": \"correction\", \"path\": \"plan.md\", \"sha256\": \"b\", \"seq\": 1}\n"
             "{\"kind\": \"pause\", \"path\": \"plan.md\", \"seq\": 2}\n"
             "{\"kind\": 5, \"path\": \"plan.md\", \"seq\": 3}\n"
             "{\"path\": \"plan.md\", \"seq\": 4, \"x\": 1e999}\n"
             "{\"path\": \"other.md\", \"path\": \"twice.md\", \"seq\": 5}\n"
             "{\"kind\": \"removed\", \"path\": \"gone.md\", \"seq\": 6}\n"
             "{\"path\": \"torn.md\", \"se");
  const seal::LastRows last = seal::Store::last_rows(seal::Store(store).rows());
  for (const char* name : {"plan.md", "other.md", "twice.md", "gone.md", "torn.md", "none.md"}) {
    const auto quick = door::newest_note_row(store / "ledger.jsonl", name);
    ASSERT_TRUE(quick.has_value()) << name;
    const auto full = last.find(name);
    if (full == last.end()) {
      EXPECT_FALSE(quick->has_value()) << name << ": " << (*quick)->dump();
    } else {
      ASSERT_TRUE(quick->has_value()) << name;
      EXPECT_EQ(**quick, full->second.second) << name;
    }
  }
  EXPECT_EQ((*door::newest_note_row(store / "ledger.jsonl", "plan.md"))->at("sha256"), "b");
  EXPECT_FALSE(door::newest_note_row(scratch / "missing.jsonl", "plan.md").has_value());
}

TEST(DoorNotedNames, ALedgerThatCannotBeReadWholeSaysMaybe) {
  Scratch scratch;
  EXPECT_TRUE(door::may_be_noted(scratch / "missing.jsonl", "a.md"));
  write_file(scratch / "real.jsonl", "{\"path\": \"b.md\"}\n");
  fs::create_symlink(scratch / "real.jsonl", scratch / "linked.jsonl");
  EXPECT_TRUE(door::may_be_noted(scratch / "linked.jsonl", "a.md"));
  fs::create_directories(scratch / "folder.jsonl");
  EXPECT_TRUE(door::may_be_noted(scratch / "folder.jsonl", "a.md"));
  EXPECT_FALSE(door::may_be_noted(scratch / "real.jsonl", "a.md"));
}

}  // namespace
}  // namespace door_testing
