// The strict reader's three refusals, and the order-keeping reader's round trip.
#include "desktop/pelorin_desktop/text/json_read.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/json_layout.h"

namespace desktop::testing {
namespace {

std::string refusal_of(std::string_view text) {
  try {
    strict_json(text);
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::refused);
    // The order-keeping reader refuses the same texts with the same sentence.
    try {
      strict_json_ordered(text);
      ADD_FAILURE() << "the order-keeping reader took " << text;
    } catch (const Error& again) {
      EXPECT_STREQ(again.what(), e.what());
    }
    return e.what();
  }
  return "accepted";
}

TEST(StrictJson, RefusesTheConstantsJsonHasNotWhereverTheyStand) {
  const std::pair<const char*, const char*> cases[] = {
      {"NaN", "it holds NaN, which is not JSON"},
      {"[1, Infinity]", "it holds Infinity, which is not JSON"},
      {"{\"a\": {\"b\": -Infinity}}", "it holds -Infinity, which is not JSON"},
      {"  \n[NaN]", "it holds NaN, which is not JSON"},
      // Read before the object closes, so named before its twice-given key.
      {"{\"a\": 1, \"a\": NaN}", "it holds NaN, which is not JSON"},
  };
  for (const auto& [text, sentence] : cases) EXPECT_EQ(refusal_of(text), sentence) << text;
}

TEST(StrictJson, RefusesAKeyGivenTwiceAtAnyDepth) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"a\": 1, \"a\": 2}", "it holds the key 'a' twice in one object"},
      {"[{\"x\": {\"hooks\": [], \"b\": 1, \"hooks\": {}}}]", "it holds the key 'hooks' twice in one object"},
      {"{\"it's\": 1, \"it's\": 1}", "it holds the key \"it's\" twice in one object"},
      {"{\"a\\n\": 1, \"a\\n\": 1}", "it holds the key 'a\\n' twice in one object"},
  };
  for (const auto& [text, sentence] : cases) EXPECT_EQ(refusal_of(text), sentence) << text;
  // The same key in two objects is no fault.
  EXPECT_EQ(strict_json("[{\"a\": 1}, {\"a\": 2}]").size(), 2u);
}

TEST(StrictJson, RefusesEveryOtherTextThatIsNotJson) {
  const char* cases[] = {"[1, 2,]", "{\"a\": 1,}", "\xEF\xBB\xBF{}", "{\"a\": [1, 2", "{\"a\"", "",     "  ",
                         "{} {}",   "nan",         "{'a': 1}",       "\"\xff\"",      "01",     "[1] x"};
  for (const char* text : cases) {
    EXPECT_TRUE(refusal_of(text).starts_with("it is not readable JSON (")) << text << ": " << refusal_of(text);
  }
  EXPECT_EQ(refusal_of(std::string(600, '[') + std::string(600, ']')),
            "it is not readable JSON (nested deeper than 512 levels)");
  // The parser takes a NUL byte for the end of the text: what follows one is never passed over.
  for (const std::string& text :
       {std::string("{}\0", 3), std::string("{\"v\": 1}\0{\"v\": 2}", 18), std::string("[1,\0 2]", 7)}) {
    EXPECT_TRUE(refusal_of(text).starts_with("it is not readable JSON (")) << refusal_of(text);
  }
}

TEST(StrictJson, ReadsPlainJson) {
  const nlohmann::json value = strict_json(" {\"a\": [1, 2.5, \"\\u00e9\", true, null], \"b\": {}} \n");
  EXPECT_EQ(value.at("a").at(2), "\xc3\xa9");
  EXPECT_EQ(value.at("a").at(1), 2.5);
  EXPECT_TRUE(value.at("b").is_object());
}

TEST(OrderedJson, ASettingsFileChangedAndWrittenBackKeepsEverythingElse) {
  // The order of keys, numbers past 2^53 and 2^64, 1.0 and 1e3 all come back as read (1e3 as
  // python writes the same number).
  const std::string text =
      "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"b\": 9007199254740993,\n    \"a\": 18446744073709551616\n  },\n"
      "  \"hooks\": {},\n  \"ratio\": 1.0,\n  \"many\": 1e3,\n  \"name\": \"caf\xc3\xa9\"\n}";
  nlohmann::ordered_json value = strict_json_ordered(text);
  value["hooks"]["SessionStart"] = nlohmann::ordered_json::array({"x"});
  EXPECT_EQ(dump_json(value, INDENTED_RAW),
            "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"b\": 9007199254740993,\n    \"a\": 18446744073709551616\n  },\n"
            "  \"hooks\": {\n    \"SessionStart\": [\n      \"x\"\n    ]\n  },\n  \"ratio\": 1.0,\n"
            "  \"many\": 1000.0,\n  \"name\": \"caf\xc3\xa9\"\n}");
}

TEST(StrictJson, ANumberPastTheLargestDoubleIsNotReadable) {
  for (const char* text : {"[1e999]", "{\"a\": -1E999}"}) {
    EXPECT_TRUE(refusal_of(text).starts_with("it is not readable JSON (number overflow")) << refusal_of(text);
  }
}

TEST(OrderedJson, WritingWhatWasReadIsAFixedPoint) {
  const char* texts[] = {"{\"b\": -1e-7, \"a\": [-99999999999999999999999, 0.5]}", "[]", "{\"\": {\"\": null}}"};
  for (const char* text : texts) {
    const std::string once = dump_json(strict_json_ordered(text), ORDERED_LINE);
    EXPECT_EQ(dump_json(strict_json_ordered(once), ORDERED_LINE), once) << text;
  }
}

}  // namespace
}  // namespace desktop::testing
