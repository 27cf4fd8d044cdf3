// docs/ERRORS.md, which the door's refusals and red lines point to, holds every problem code
// of the seal library's table, in its order, each with the rule the table gives it, and
// every code the door's own lines name has its own steps there.
#include <gtest/gtest.h>

#include "door_test_support.h"
#include "seal/public/problem_table.h"

namespace door_testing {
namespace {

TEST(ErrorsDocument, HoldsEveryCodeWithItsRuleInTheTablesOrder) {
  const std::vector<std::string> lines = lines_of(read_file(fs::path(DOOR_DOCS_DIR) / "ERRORS.md"));
  struct Entry {
    std::string heading, rule, todo;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("### ")) continue;
    Entry entry{lines[i].substr(4), "", ""};
    // The heading, a blank line, the rule, a blank line, then what to do.
    if (i + 4 < lines.size()) {
      entry.rule = lines[i + 2];
      entry.todo = lines[i + 4];
    }
    entries.push_back(entry);
  }
  const std::vector<seal::ProblemCodeRule> table = seal::problem_code_table();
  ASSERT_EQ(entries.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(entries[i].heading, std::to_string(table[i].number) + ". " + std::string(table[i].code));
    EXPECT_EQ(entries[i].rule, table[i].rule) << table[i].code;
    EXPECT_TRUE(entries[i].todo.starts_with("Kind: ")) << table[i].code;
  }
  // The codes whose steps the door's lines give by code have their own steps here.
  for (const char* code : {"FILE_CHANGED", "FILE_MISSING", "FILE_NOT_REMOVED", "NO_ROW", "BAD_PATH", "UNSEALED_TIP",
                           "NO_NOTE", "PINS_STALE", "PIN_DISAGREES"}) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.heading.ends_with(std::string(". ") + code); });
    ASSERT_NE(found, entries.end()) << code;
    EXPECT_EQ(found->todo.find("see "), std::string::npos) << code << ": " << found->todo;
  }
}

}  // namespace
}  // namespace door_testing
