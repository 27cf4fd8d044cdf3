// The strict DER reader of timestamp tokens: what it refuses, and the values it reads.
#include "seal/evidence/timestamp_der.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seal::tsp {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

std::string refusal_of(const std::string& der) {
  try {
    (void)whole_element(der, "the token");
  } catch (const DerError& e) {
    return e.what();
  }
  return "";
}

TEST(TimestampDer, RefusesWhatDerNeverNeeds) {
  struct Case {
    const char* name;
    std::string der;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"empty", "", "the token ends inside an element"},
      {"one byte", bytes({0x30}), "the token ends inside an element"},
      {"high tag number", bytes({0x1F, 0x01, 0x00}), "the token uses a tag form DER does not need"},
      {"indefinite length", bytes({0x30, 0x80, 0x00, 0x00}), "the token uses an indefinite length"},
      {"five length bytes", bytes({0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}),
       "an element's length cannot be read"},
      {"length bytes cut off", bytes({0x04, 0x82, 0x01}), "the token ends inside an element"},
      {"leading zero length byte", bytes({0x04, 0x82, 0x00, 0x05, 1, 2, 3, 4, 5}),
       "an element's length is not in its shortest form"},
      {"long form under 128", bytes({0x04, 0x81, 0x05, 1, 2, 3, 4, 5}),
       "an element's length is not in its shortest form"},
      {"past the end", bytes({0x04, 0x03, 1, 2}), "an element runs past the end of the token"},
      {"huge length", bytes({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 1}), "an element runs past the end of the token"},
      {"trailing byte", bytes({0x04, 0x01, 1, 0}), "bytes follow the end of the token"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_of(c.der), c.sentence) << c.name;

  // The shortest long form and a nested element read whole.
  std::string long_form = bytes({0x04, 0x81, 0x80}) + std::string(0x80, 'x');
  EXPECT_EQ(whole_element(long_form, "the token").content.size(), 0x80u);
  EXPECT_EQ(elements_of(bytes({0x02, 0x01, 0x05, 0x05, 0x00})).size(), 2u);
}

TEST(TimestampDer, ReadsObjectIdentifiers) {
  auto oid = [](std::string content) { return oid_of(Element{TAG_OID, {}, content}); };
  EXPECT_EQ(oid(bytes({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02})), "1.2.840.113549.1.7.2");
  EXPECT_EQ(oid(bytes({0x06})), "0.6");
  EXPECT_EQ(oid(bytes({0x88, 0x37})), "2.999");  // a first subidentifier past 80 goes to arc 2
  // 2.25 and a 128-bit arc: more than 64 bits, written in full.
  EXPECT_EQ(oid(bytes({0x69, 0x83, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})),
            "2.25.340282366920938463463374607431768211455");

  auto refusal = [](const Element& e) {
    try {
      (void)oid_of(e);
    } catch (const DerError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(refusal(Element{TAG_OID, {}, ""}), "an object identifier cannot be read");
  EXPECT_EQ(refusal(Element{TAG_OID, {}, bytes({0x2A, 0x86})}), "an object identifier cannot be read");
  EXPECT_EQ(refusal(Element{TAG_OID, {}, bytes({0x2A, 0x80, 0x01})}),
            "an object identifier is not in its shortest form");
  EXPECT_EQ(refusal(Element{TAG_OID, {}, std::string(MAX_OID_BYTES + 1, '\x01')}),
            "an object identifier cannot be read");
  EXPECT_EQ(refusal(Element{TAG_INTEGER, {}, bytes({0x2A})}),
            "an object identifier is not where the token's form puts it");
}

TEST(TimestampDer, ReadsNumbersInTwosComplement) {
  EXPECT_EQ(decimal_of(bytes({0x00})), "0");
  EXPECT_EQ(decimal_of(bytes({0x7F})), "127");
  EXPECT_EQ(decimal_of(bytes({0x00, 0x80})), "128");
  EXPECT_EQ(decimal_of(bytes({0x80})), "-128");
  EXPECT_EQ(decimal_of(bytes({0xFF})), "-1");
  EXPECT_EQ(decimal_of(bytes({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), "18446744073709551615");
  EXPECT_EQ(shortest_integer(bytes({0x00, 0x00, 0x05})), bytes({0x05}));
  EXPECT_EQ(shortest_integer(bytes({0xFF, 0xFF, 0x80})), bytes({0x80}));
  EXPECT_EQ(shortest_integer(bytes({0x00, 0x80})), bytes({0x00, 0x80}));
  for (const char* n : {"0", "1", "127", "128", "255", "256", "-1", "-128", "-129", "18446744073709551615",
                        "-340282366920938463463374607431768211456"})
    EXPECT_EQ(decimal_of(integer_from_decimal(n)), n);
  EXPECT_EQ(integer_from_decimal("-0"), bytes({0x00}));
  EXPECT_EQ(integer_from_decimal("0007"), bytes({0x07}));
  EXPECT_THROW(integer_from_decimal(""), std::invalid_argument);
  EXPECT_THROW(integer_from_decimal("1e3"), std::invalid_argument);
  EXPECT_THROW(integer_from_decimal("-"), std::invalid_argument);

  try {
    (void)integer_of(Element{TAG_INTEGER, {}, ""});
    FAIL();
  } catch (const DerError& e) {
    EXPECT_STREQ(e.what(), "a number is empty");
  }
}

TEST(TimestampDer, ReadsTheGenerationTime) {
  using namespace std::chrono;
  auto at = [](std::string text) { return time_of(Element{TAG_GENERALIZED_TIME, {}, text}); };
  EXPECT_EQ(at("20261214093005Z"), sys_days(2026y / December / 14) + 9h + 30min + 5s);
  EXPECT_EQ(at("20240229235959.123456Z"), sys_days(2024y / February / 29) + 23h + 59min + 59s);
  struct Case {
    std::string text, sentence;
  };
  for (const Case& c : std::vector<Case>{{"20261214093005", "the token's time is not a UTC time"},
                                         {"2026121409300Z", "the token's time is not a UTC time"},
                                         {"2026121409300aZ", "the token's time is not a UTC time"},
                                         {"20261214093005+0100", "the token's time is not a UTC time"},
                                         {"20261214093005.\xC3\xA9Z", "the token's time is not a UTC time"},
                                         {"20230229000000Z", "the token's time is not a real date and time"},
                                         {"20261301000000Z", "the token's time is not a real date and time"},
                                         {"20261214240000Z", "the token's time is not a real date and time"},
                                         {"20261214000060Z", "the token's time is not a real date and time"}}) {
    try {
      (void)at(c.text);
      ADD_FAILURE() << c.text;
    } catch (const DerError& e) {
      EXPECT_EQ(e.what(), c.sentence) << c.text;
    }
  }
}

}  // namespace
}  // namespace seal::tsp
