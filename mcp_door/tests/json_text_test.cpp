// The door's exact JSON texts against python3's own json module (json_vectors.py).
#include "mcp_door/seal_door/core/json_text.h"

#include <gtest/gtest.h>

#include "door_test_support.h"

namespace door_testing {
namespace {

TEST(JsonText, IndentedAndSortedFormsAreThoseOfPython) {
  const nlohmann::json cases =
      nlohmann::json::parse(read_file(fs::path(DOOR_TEST_SOURCE_DIR) / "data" / "json_vectors.json"));
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string& text = c["value"].get_ref<const std::string&>();
    EXPECT_EQ(door::indented_text(nlohmann::ordered_json::parse(text)), c["indented"].get<std::string>()) << text;
    EXPECT_EQ(door::sorted_line(nlohmann::json::parse(text)), c["sorted"].get<std::string>()) << text;
  }
}

TEST(JsonText, AMessageIsOneLineWhateverItsTextHolds) {
  const nlohmann::json message{{"text", "two\nlines\r\u2028and bad \xff bytes"}};
  const std::string line = door::message_line(message);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(line)["text"], "two\nlines\r\u2028and bad \xef\xbf\xbd bytes");
}

}  // namespace
}  // namespace door_testing
