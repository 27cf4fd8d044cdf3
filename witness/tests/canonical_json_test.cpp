/*
 * Checks the one text that dumps may write for a JSON value, and the values it must refuse.
 * Numbers are tried first, as doubles and as whole numbers, then the order of object keys and the
 * escapes in text. Refusals go through canonical_refusal, which turns a CanonError into its
 * message so that it can be compared. Expected texts are compared byte for byte, since a signature
 * or digest over such a text breaks with one changed character.
 */
#include "witness/lib/core/canonical_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace witness {
namespace {

// A value that is written after all comes back as "wrote " and its text, so the failure shows what
// was let through.
std::string canonical_refusal(const Json& value) {
  try {
    return "wrote " + dumps(value);
  } catch (const CanonError& e) {
    return e.what();
  }
}

// RFC 8785 appendix B: IEEE 754 bit patterns and their canonical text. The texts agree
// with node's JSON.stringify, run when these were pasted.
TEST(CanonicalJson, Rfc8785NumberSamples) {
  // Doubles are given by their bits, so a sample cannot shift through the reading of a decimal
  // literal. The second entry is negative zero, which must lose its sign, and neighbours one bit
  // apart must get different texts.
  const struct {
    std::uint64_t bits;
    const char* text;
  } samples[] = {
      {0x0000000000000000, "0"},
      {0x8000000000000000, "0"},
      {0x0000000000000001, "5e-324"},
      {0x8000000000000001, "-5e-324"},
      {0x7fefffffffffffff, "1.7976931348623157e+308"},
      {0xffefffffffffffff, "-1.7976931348623157e+308"},
      {0x4340000000000000, "9007199254740992"},
      {0xc340000000000000, "-9007199254740992"},
      {0x4430000000000000, "295147905179352830000"},
      {0x44b52d02c7e14af5, "9.999999999999997e+22"},
      {0x44b52d02c7e14af6, "1e+23"},
      {0x44b52d02c7e14af7, "1.0000000000000001e+23"},
      {0x444b1ae4d6e2ef4e, "999999999999999700000"},
      {0x444b1ae4d6e2ef4f, "999999999999999900000"},
      {0x444b1ae4d6e2ef50, "1e+21"},
      {0x3eb0c6f7a0b5ed8c, "9.999999999999997e-7"},
      {0x3eb0c6f7a0b5ed8d, "0.000001"},
      {0x41b3de4355555553, "333333333.3333332"},
      {0x41b3de4355555554, "333333333.33333325"},
      {0x41b3de4355555555, "333333333.3333333"},
      {0x41b3de4355555556, "333333333.3333334"},
      {0x41b3de4355555557, "333333333.33333343"},
      {0xbecbf647612f3696, "-0.0000033333333333333333"},
      {0x43143ff3c1cb0959, "1424953923781206.2"},
  };
  for (const auto& s : samples) {
    EXPECT_EQ(dumps(Json(std::bit_cast<double>(s.bits))), s.text) << std::hex << s.bits;
  }
}

// Exponents start at 1e21 upward and below 0.000001 downward: 1e20 is written with all its zeros,
// while 1e-7 keeps its exponent. The last case is 2 to the power 60 as a double, which gets its
// shortest digits filled up with zeros.
TEST(CanonicalJson, NumberFormsAroundEachBoundary) {
  const struct {
    double number;
    const char* text;
  } cases[] = {
      {1.0, "1"},
      {-0.0, "0"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.2345e-7, "1.2345e-7"},
      {123.456, "123.456"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {5e-7, "5e-7"},
      {0.0000012, "0.0000012"},
      {100.0, "100"},
      {1e30, "1e+30"},
      {4.50, "4.5"},
      {2e-3, "0.002"},
      {1e-27, "1e-27"},
      {1152921504606846976.0, "1152921504606847000"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumps(Json(c.number)), c.text) << c.number;
}

TEST(CanonicalJson, WholeNumbersKeepEveryDigit) {
  // The same 2 to the power 60 held as an integer keeps its exact digits, 1152921504606846976,
  // where the double above ends in 847000.
  EXPECT_EQ(dumps(Json(std::int64_t{1} << 60)), "1152921504606846976");
  // The smallest 64-bit value has no positive counterpart in that type, so writing it by negating
  // it first would overflow.
  EXPECT_EQ(dumps(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // Thirty digits do not fit in 64 bits and must come through with none lost.
  EXPECT_EQ(dumps(*Json::integer("123456789012345678901234567890")), "123456789012345678901234567890");
  EXPECT_EQ(dumps(*Json::integer("-0")), "0");
  // A leading zero, a fraction and a bare minus are not whole numbers in JSON, and the function
  // answers with no value instead of throwing.
  EXPECT_FALSE(Json::integer("012").has_value());
  EXPECT_FALSE(Json::integer("1.0").has_value());
  EXPECT_FALSE(Json::integer("-").has_value());
}

TEST(CanonicalJson, NanAndInfinityAreRefusedAnywhere) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(canonical_refusal(Json(nan)), "NaN and infinity have no JSON form");
  EXPECT_EQ(canonical_refusal(Json(-inf)), "NaN and infinity have no JSON form");
  // The infinity sits in an object within an array within an object, so the refusal has to reach
  // through the levels.
  Json nested = JsonObject{{"a", JsonArray{1, JsonObject{{"b", Json(inf)}}}}};
  EXPECT_EQ(canonical_refusal(nested), "NaN and infinity have no JSON form");
}

// RFC 8785 section 3.2.2's example, built by hand (the doubles come from the same
// literals the example uses).
TEST(CanonicalJson, Rfc8785MainExample) {
  Json value = JsonObject{
      {"numbers", JsonArray{333333333.33333329, 1E30, 4.50, 2e-3, 0.000000000000000000000000001}},
      {"string", "\xe2\x82\xac$\x0f\nA'B\"\\\\\"/"},
      {"literals", JsonArray{nullptr, true, false}},
  };
  EXPECT_EQ(dumps(value),
            "{\"literals\":[null,true,false],\"numbers\":[333333333.3333333,1e+30,4.5,0.002,1e-27],"
            "\"string\":\"\xe2\x82\xac$\\u000f\\nA'B\\\"\\\\\\\\\\\"/\"}");
}

// RFC 8785 section 3.2.3: members ordered by UTF-16 code units.
TEST(CanonicalJson, Rfc8785SortingExample) {
  // The emoji is U+1F600, in UTF-16 the pair D83D DE00, so it sorts before the Hebrew letter
  // U+FB33. By UTF-8 bytes it would come after, f0 against ef, so a plain sort of the stored text
  // would fail here.
  Json value = JsonObject{
      {"\xe2\x82\xac", "Euro Sign"},
      {"\r", "Carriage Return"},
      {"\xef\xac\xb3", "Hebrew Letter Dalet With Dagesh"},
      {"1", "One"},
      {"\xf0\x9f\x98\x80", "Emoji: Grinning Face"},
      {"\xc2\x80", "Control"},
      {"\xc3\xb6", "Latin Small Letter O With Diaeresis"},
  };
  EXPECT_EQ(dumps(value),
            "{\"\\r\":\"Carriage Return\",\"1\":\"One\",\"\xc2\x80\":\"Control\","
            "\"\xc3\xb6\":\"Latin Small Letter O With Diaeresis\",\"\xe2\x82\xac\":\"Euro Sign\","
            "\"\xf0\x9f\x98\x80\":\"Emoji: Grinning Face\","
            "\"\xef\xac\xb3\":\"Hebrew Letter Dalet With Dagesh\"}");
}

TEST(CanonicalJson, KeyOrderPrefixesAndCase) {
  Json value = JsonObject{{"b", 1}, {"a", JsonArray{true, nullptr, "x"}}};
  EXPECT_EQ(dumps(value), R"({"a":[true,null,"x"],"b":1})");
  // Upper case sorts before lower case, and "a" before "ab", of which it is the start.
  Json keys =
      JsonObject{{"ab", 1}, {"a", 2}, {"B", 3}, {"\xef\xac\x81", 4}, {"\xf0\x9f\x98\x80", 5}, {"\xe2\x82\xac", 6}};
  EXPECT_EQ(dumps(keys), "{\"B\":3,\"a\":2,\"ab\":1,\"\xe2\x82\xac\":6,\"\xf0\x9f\x98\x80\":5,\"\xef\xac\x81\":4}");
  EXPECT_EQ(dumps(JsonObject{}), "{}");
  EXPECT_EQ(dumps(JsonArray{}), "[]");
}

TEST(CanonicalJson, TextEscapesOnlyWhatItMust) {
  // Quotes, backslashes and characters below 20 hex are escaped; 7f, U+2028 and the slash are not.
  // The zero byte is built with a length because a literal would end at it.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"\t", "\"\\t\""},
      {"\x1f", "\"\\u001f\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"/", "\"/\""},
      {"\"\\", "\"\\\"\\\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(dumps(Json(c.text)), c.written);
}

TEST(CanonicalJson, LoneSurrogatesAndForeignValuesAreRefused) {
  const std::string lone = "\xed\xa0\x80";  // U+D800 as held after reading \ud800
  // The same lone surrogate gets one message inside a text and another inside a key, even when the
  // key is nested in an array.
  EXPECT_EQ(canonical_refusal(Json("a" + lone)), "string holds a lone surrogate, which has no UTF-8 form");
  EXPECT_EQ(canonical_refusal(JsonArray{JsonObject{{lone, 1}}}), "object key holds a lone surrogate");
  // Every key is looked at before any value is written.
  EXPECT_EQ(canonical_refusal(JsonObject{{"a", Json(std::nan(""))}, {"z" + lone, 1}}),
            "object key holds a lone surrogate");
  // A Json can hold this marker, but it has no written form and must be refused by its type name.
  EXPECT_EQ(canonical_refusal(Json::fraction_marker("1.0")), "type fraction marker is not a JSON value");
}

TEST(CanonicalJson, OutputNeverEndsInANewline) {
  // The line feed belongs to the text and is escaped, so the output ends in the closing quote.
  EXPECT_EQ(dumps(Json("\n")), "\"\\n\"");
  EXPECT_EQ(dumps(JsonObject{{"k", "v"}}), R"({"k":"v"})");
}

}  // namespace
}  // namespace witness
