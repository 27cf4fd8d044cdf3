#include "seal/contract/canonical.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/contract/strict_reader.h"
#include "seal/core/sha256.h"
#include "seal/tests/contract_refusal.h"

namespace seal {
namespace {

// Builds inputs with nlohmann's own parser, so the writer is tested apart from our reader.
Json lib(const char* text) { return Json::parse(text); }

using testing::refusal;

TEST(Canonical, KnownAnswersWorkedOutByPython) {
  // Expected bytes from canonical_vectors.py.
  struct Case {
    Json value;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {lib(R"({"b":1,"a":[true,false]})"), "7b2261223a5b747275652c66616c73655d2c2262223a317d"},
      // U+1F600 (a surrogate pair in UTF-16) sorts before U+E000; the empty key and prefixes first.
      {lib(R"({"\ue000":1,"\ud83d\ude00":2,"z":3,"":4,"aa":5,"a":6})"),
       "7b22223a342c2261223a362c226161223a352c227a223a332c22f09f9880223a322c22ee8080223a317d"},
      {lib(R"(["\u00e9","\u001f","\u007f/","\t\b\f\n\r\"\\","\u0000\u0001"])"),
       "5b22c3a9222c225c7530303166222c227f2f222c225c745c625c665c6e5c725c225c5c222c225c75303030305c7530303031225d"},
      {lib(R"({"n":9007199254740991,"m":-9007199254740991,"z":0})"),
       "7b226d223a2d393030373139393235343734303939312c226e223a393030373139393235343734303939312c227a223a307d"},
      {lib(R"({"nested":{"\u00e9":{"b":[],"a":{}},"A":"x"}})"),
       "7b226e6573746564223a7b2241223a2278222c22c3a9223a7b2261223a7b7d2c2262223a5b5d7d7d7d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        to_hex(reinterpret_cast<const std::uint8_t*>(canonical_bytes(c.value).data()), canonical_bytes(c.value).size()),
        c.hex)
        << c.value.dump();
    // Our reader reads the bytes back to the same value, and they are canonical.
    const std::string bytes = from_hex(c.hex);
    EXPECT_TRUE(is_canonical(parse(bytes), bytes));
  }
  EXPECT_EQ(canonical_bytes(lib(R"({"b":1,"a":[true,false]})")), R"({"a":[true,false],"b":1})");
}

TEST(Canonical, RefusesValuesItNeverWritesAtTheirPath) {
  const std::string null_reason = "is null, which is never written; an absent value is an absent field";
  const std::string range = "is an integer outside plus or minus 2^53 minus 1";
  const std::string fraction = "is a number with a fraction or exponent; only integers are written";
  const std::string lone = "holds a lone surrogate, which has no UTF-8 form";
  const std::string lone_key = "holds a key with a lone surrogate";
  struct Case {
    Json value;
    std::string field, reason;
  };
  const std::vector<Case> cases = {
      {lib(R"({"head":{"n":null}})"), "head.n", null_reason},
      {lib("[1,null]"), "1", null_reason},
      {lib("null"), "value", null_reason},
      {lib("9007199254740992"), "value", range},
      {lib("-9007199254740992"), "value", range},
      {Json(std::numeric_limits<std::uint64_t>::max()), "value", range},
      {lib(R"({"a":1.0})"), "a", fraction},
      {lib(R"({"rows":[{},{},{"pin":1e5}]})"), "rows.2.pin", fraction},
      {parse(R"("a\ud800")"), "value", lone},
      {parse(R"({"x":["\udc00"]})"), "x.0", lone},
      {parse(R"({"x":{"\ud800":1}})"), "x", lone_key},
      // Keys are checked before any value: the key fault wins over the null.
      {parse(R"({"a":null,"\ud800":1})"), "value", lone_key},
      // Depth first in sorted order: a.c comes before b.
      {lib(R"({"b":null,"a":{"c":null}})"), "a.c", null_reason},
  };
  for (const auto& c : cases) {
    const auto e = refusal([&] { canonical_bytes(c.value); });
    EXPECT_EQ(e.field(), c.field) << c.value.dump(-1, ' ', true, Json::error_handler_t::replace);
    EXPECT_EQ(e.reason(), c.reason) << c.field;
    EXPECT_EQ(std::string(e.what()), c.field + ": " + c.reason);
  }
}

TEST(StrictReader, RefusesInTheStatedOrderAndNamesWhat) {
  struct Case {
    std::string raw;
    std::string reason;
  };
  const std::string not_json = "is not valid JSON";
  const std::vector<Case> cases = {
      {std::string(4097, ' '), "is larger than 4096 bytes"},
      {"\xEF\xBB\xBF" + std::string(4094, '!'), "is larger than 4096 bytes"},  // size before anything else
      {"\xEF\xBB\xBF{}", "starts with a byte order mark"},
      {"\xEF\xBB\xBF\xFF", "starts with a byte order mark"},
      {"\"\xC0\x80\"", "is not valid UTF-8"},          // overlong
      {"\"\xED\xA0\x80\"", "is not valid UTF-8"},      // an encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "is not valid UTF-8"},  // above U+10FFFF
      {"\"\xE9\"", "is not valid UTF-8"},
      {"", not_json},
      {"{} x", not_json},
      {"{}\n{}", not_json},
      {"\"a\tb\"", not_json},  // a raw control character in text
      {"01", not_json},
      {"1.", not_json},
      {".5", not_json},
      {"+1", not_json},
      {"-", not_json},
      {"1e", not_json},
      {"'a'", not_json},
      {"[1,]", not_json},
      {"{\"a\":1,}", not_json},
      {"{\"a\" 1}", not_json},
      {"{1:2}", not_json},
      {"[1", not_json},
      {"\"\\x\"", not_json},
      {"\"\\u12g4\"", not_json},
      {"tru", not_json},
      {"-NaN", not_json},
      {"[NaN]", "holds NaN, which is not a JSON number"},
      {"[-Infinity]", "holds -Infinity, which is not a JSON number"},
      {"{\"a\":Infinity}", "holds Infinity, which is not a JSON number"},
      {std::string(300, '[') + std::string(300, ']'), not_json},
  };
  for (const auto& c : cases) {
    const auto e = refusal([&] { parse(c.raw); });
    EXPECT_EQ(e.field(), "object") << c.raw.substr(0, 40);
    EXPECT_EQ(e.reason(), c.reason) << c.raw.substr(0, 40);
  }
  EXPECT_EQ(refusal([] { parse("{", "receipt"); }).field(), "receipt");
}

TEST(StrictReader, SizeCapIsTheCallersToSet) {
  const std::string big = "[" + std::string(5000, ' ') + "]";
  EXPECT_EQ(refusal([&] { parse(big, "statement", 4096); }).reason(), "is larger than 4096 bytes");
  EXPECT_EQ(refusal([&] { parse(big, "file", 65536 / 16); }).reason(), "is larger than 4096 bytes");
  EXPECT_TRUE(parse(big, "file", 65536).is_array());
  EXPECT_TRUE(parse(big, "file", std::nullopt).is_array());
  EXPECT_TRUE(parse("\"" + std::string(4094, 'a') + "\"").is_string());  // exactly 4096 bytes
  EXPECT_TRUE(parse(std::string(200, '[') + std::string(200, ']')).is_array());
}

TEST(StrictReader, KeyGivenTwiceIsNamedOnceEverythingHasBeenRead) {
  struct Case {
    std::string raw, field;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"a":2})", "a"},
      {R"({"a":1,"a":2,"b":{"c":1,"c":2}})", "c"},  // the inner object closes first
      {R"([{"x":1},{"y":1,"z":2,"y":3}])", "y"},
      {R"({"\u00e9\n":1,"é\n":2})", "\\u00e9\\n"},
      {R"({"\"\\":1,"\"\\":2})", "\\\"\\\\"},
      {R"({"😀":1,"\ud83d\ude00":2})", "\\ud83d\\ude00"},
      {R"({"":1,"":2})", "\"\""},
  };
  for (const auto& c : cases) {
    const auto e = refusal([&] { parse(c.raw); });
    EXPECT_EQ(e.field(), c.field) << c.raw;
    EXPECT_EQ(e.reason(), "the field appears more than once");
  }
  // A later fault in the text outranks the repeated key.
  EXPECT_EQ(refusal([] { parse(R"({"a":1,"a":2} x)"); }).reason(), "is not valid JSON");
}

TEST(StrictReader, KeepsIntegersBooleansAndFractionsApart) {
  const Json v =
      parse(R"({"i":-0,"b":true,"f":1.0,"e":1e5,"big":123456789012345678901234567890,"neg":-99999999999999999999})");
  EXPECT_TRUE(is_integer(v["i"]));
  EXPECT_EQ(v["i"], 0);
  EXPECT_TRUE(v["b"].is_boolean());
  EXPECT_FALSE(is_integer(v["b"]));
  EXPECT_EQ(type_word(v["f"]), "a number with a fraction or exponent");
  EXPECT_EQ(type_word(v["e"]), "a number with a fraction or exponent");
  EXPECT_EQ(type_word(v["big"]), "an integer");
  EXPECT_EQ(type_word(v["neg"]), "an integer");
  std::int64_t n = 0;
  EXPECT_FALSE(contract_int(v["big"], n));
  EXPECT_FALSE(contract_int(v["neg"], n));
  EXPECT_EQ(refusal([&] { canonical_bytes(v); }).field(), "big");
}

TEST(StrictReader, TextEscapesAndSurrogates) {
  EXPECT_EQ(parse(R"("\ud83d\ude00")"), Json("\xF0\x9F\x98\x80"));
  EXPECT_EQ(parse(R"("\u00E9\/")"), Json("\xC3\xA9/"));
  // A lone surrogate is read, and such text never has canonical bytes.
  for (const char* raw : {R"("\ud800")", R"("\udc00\ud800")", R"("\ud800\u0041")", R"("\ud800\ud800")"}) {
    const Json v = parse(raw);
    EXPECT_TRUE(v.is_string()) << raw;
    EXPECT_FALSE(is_canonical(v, raw)) << raw;
  }
  EXPECT_EQ(parse(R"("\ud800\u0041")").get<std::string>(),
            "\xED\xA0\x80"
            "A");
}

TEST(IsCanonical, OnlyTheOneByteForm) {
  const std::string good = R"({"a":[true,false],"b":"é","c":-5})";
  EXPECT_TRUE(is_canonical(parse(good), good));
  for (const std::string& raw :
       {good + "\n", std::string(R"({"a": [true,false],"b":"é","c":-5})"),
        std::string(R"({"a":[true,false],"b":"\u00e9","c":-5})"), std::string(R"({"b":"é","a":[true,false],"c":-5})"),
        std::string(R"({"a":[true,false],"b":"é","c":-05})"), std::string(R"({"a":[true,false],"b":"\/","c":-5})"),
        std::string("{\"a\":1.0}")}) {
    Json v;
    try {
      v = parse(raw);
    } catch (const ContractError&) {
      continue;  // -05 is not even JSON
    }
    EXPECT_FALSE(is_canonical(v, raw)) << raw;
  }
  EXPECT_FALSE(is_canonical(lib("null"), "null"));
}

TEST(KeyOrder, Utf16CodeUnitsNotCodePoints) {
  EXPECT_TRUE(key_before("\xF0\x9F\x98\x80", "\xEE\x80\x80"));  // U+1F600 before U+E000
  EXPECT_TRUE(key_before("a", "aa"));
  EXPECT_TRUE(key_before("", "a"));
  EXPECT_FALSE(key_before("b", "a"));
  EXPECT_EQ(show_key("a\x7f\x01"), "a\\u007f\\u0001");
}

}  // namespace
}  // namespace seal
