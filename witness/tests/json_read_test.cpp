#include "witness/lib/core/json_read.h"

#include <gtest/gtest.h>

#include "witness/lib/core/canonical_json.h"

namespace witness {
namespace {

TEST(JsonRead, ReadsWhatTheCanonicalWriterWritesBack) {
  EXPECT_EQ(dumps(read_json(" {\"b\":[1,1.5,2e3,-0.0],\"a\":null} ")), R"({"a":null,"b":[1,1.5,2000,0]})");
  EXPECT_EQ(dumps(read_json("123456789012345678901234567890")), "123456789012345678901234567890");
  EXPECT_EQ(dumps(read_json(R"("\ud83d\ude00\u00e9\/")")), "\"\xF0\x9F\x98\x80\xC3\xA9/\"");
  // A later value replaces an earlier one unless repeats are refused.
  EXPECT_EQ(dumps(read_json(R"({"a":1,"a":2})")), R"({"a":2})");
  EXPECT_THROW(read_json(R"({"a":1,"a":2})", {.refuse_repeated_keys = true}), JsonInvalid);
  // A lone surrogate is read, and then has no canonical form.
  EXPECT_THROW(dumps(read_json(R"("\ud800")")), CanonError);
  // Too large for a double: an infinity, which no writer takes.
  EXPECT_THROW(dumps(read_json("1e999")), CanonError);
}

TEST(JsonRead, RefusesWhatIsNotStrictJson) {
  for (const std::string& bad : {std::string("NaN"), std::string("-Infinity"), std::string("{\"a\":1,}"),
                                 std::string("[1 2]"), std::string("01"), std::string("1."), std::string("\"\t\""),
                                 std::string("\xEF\xBB\xBF{}"), std::string("\"\xC0\xAF\""), std::string("{} x"),
                                 std::string(""), std::string("'a'"), std::string(129, '[') + std::string(129, ']')}) {
    EXPECT_THROW(read_json(bad), JsonInvalid) << bad;
  }
  EXPECT_NO_THROW(read_json(std::string(128, '[') + std::string(128, ']')));
}

}  // namespace
}  // namespace witness
