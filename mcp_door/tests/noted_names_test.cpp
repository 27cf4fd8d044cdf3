// The quick look for a note name sealed under some spelling: it may say "maybe" where the
// library's full read of the rows finds nothing, but never "no" where that read finds a row of
// the name under any spelling, and a ledger it cannot read whole always says "maybe".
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
