/*
 * Checks the shared steps that judge a parsed object before its own reader looks closer: the
 * object's shape, then single fields, then the exact time format. An ObjectShape tells
 * check_object which kind, version and fields to expect, and the field checks take the parsed
 * object, the key to look up and the name to report. Failures are caught by the refusal helper,
 * and the tests compare both field name and reason, so the wording and the order of the checks are
 * part of what is fixed here.
 */
#include "seal/contract/contract_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/contract/strict_reader.h"
#include "seal/tests/contract_refusal.h"

namespace seal {
namespace {

using testing::refusal;

// Version, optional fields and exactness are left at their defaults; the cases below show that
// this means version 1 and no unknown fields.
const ObjectShape HEAD{.name = "head", .kind = "head", .required = {"chain", "kind", "n", "v"}};

// The order is: an object at all, then kind, then v, then unknown fields, then missing ones. An
// input with several faults therefore has one predictable answer.
TEST(ObjectFirstSteps, RefuseInOrder) {
  struct Case {
    std::string raw;
    ObjectShape shape;
    std::string field, reason;
  };
  const std::vector<Case> cases = {
      {"[1]", HEAD, "head", "must be a JSON object, got an array"},
      {"1.5", HEAD, "head", "must be a JSON object, got a number with a fraction or exponent"},
      {R"({"v":1})", HEAD, "kind", "the field is missing; every traveling object names its kind"},
      {R"({"kind":"pin","v":1})", HEAD, "kind", "must be head"},
      {R"({"kind":7})", HEAD, "kind", "must be head"},
      {R"({"kind":"head"})", HEAD, "v", "the field is missing"},
      {R"({"kind":"head","v":true})", HEAD, "v", "must be the integer 1"},
      {R"({"kind":"head","v":1.0})", HEAD, "v", "must be the integer 1"},
      {R"({"kind":"head","v":2})", HEAD, "v", "must be the integer 1"},
      // Two unknown keys: the first in key order is named, before any missing field.
      {R"({"kind":"head","v":1,"x":1,"b":2})", HEAD, "b", "is not a field of a head; an unknown field is refused"},
      {R"({"kind":"head","v":1,"\ue000":1,"\ud83d\ude00":2})", HEAD, "\\ud83d\\ude00",
       "is not a field of a head; an unknown field is refused"},
      {R"({"kind":"head","v":1,"n":0})", HEAD, "chain", "the field is missing"},
      {R"({"kind":"head","v":1,"chain":"x"})", HEAD, "n", "the field is missing"},
  };
  for (const auto& c : cases) {
    const auto e = refusal([&] { check_object(parse(c.raw), c.shape); });
    EXPECT_EQ(e.field(), c.field) << c.raw;
    EXPECT_EQ(e.reason(), c.reason) << c.raw;
  }
}

TEST(ObjectFirstSteps, PrefixOptionalAndLooseShapes) {
  ObjectShape nested = HEAD;
  // The prefix is put before the reported name only; the key looked up in the object is still
  // plain "kind".
  nested.prefix = "head.";
  EXPECT_EQ(refusal([&] { check_object(parse(R"({"v":1})"), nested); }).field(), "head.kind");
  EXPECT_EQ(refusal([&] { check_object(parse(R"({"kind":"head","v":1,"x":1})"), nested); }).field(), "head.x");

  // With exact off, "extra" passes. The empty head passes too, because being present is enough
  // here.
  const ObjectShape index{.name = "bundle_index", .kind = "bundle_index", .required = {"head"}, .exact = false};
  EXPECT_NO_THROW(check_object(parse(R"({"kind":"bundle_index","v":1,"head":{},"extra":1})"), index));

  // An optional field may be absent or present, and null counts as present without a fault.
  const ObjectShape exported{
      .name = "index", .kind = "witness_export", .required = {"kind", "v"}, .optional = {"latest_fold"}, .v = 2};
  EXPECT_NO_THROW(check_object(parse(R"({"kind":"witness_export","v":2,"latest_fold":null})"), exported));
  EXPECT_EQ(refusal([&] { check_object(parse(R"({"kind":"witness_export","v":1})"), exported); }).reason(),
            "must be the integer 2");
}

TEST(FieldChecks, ReasonsNameTheField) {
  // The value of "big" is 2^53, one above the highest integer accepted, 2^53 - 1.
  const Json o = parse(R"({"h":"AB","n":-1,"t":true,"f":1.0,"big":9007199254740992,"s":"ab","ns":"Ops","time":"x"})");
  const std::string hex_reason = "must be exactly 64 lower case hex characters";
  // The second argument is the key in the object and the third is the name in the refusal, so a
  // nested "h" can be reported as head.chain.
  EXPECT_EQ(refusal([&] { check_hex64(o, "h", "head.chain"); }).what(), std::string("head.chain: ") + hex_reason);
  EXPECT_EQ(refusal([&] { check_hex64(parse(R"({"h":")" + std::string(64, 'A') + "\"}"), "h", "h"); }).reason(),
            hex_reason);
  EXPECT_EQ(check_hex64(parse(R"({"h":")" + std::string(64, 'a') + "\"}"), "h", "h"), std::string(64, 'a'));
  EXPECT_EQ(refusal([&] { check_int_from(o, "n", "head.n", 0); }).reason(),
            "must be an integer from 0 to 9007199254740991");
  EXPECT_EQ(refusal([&] { check_int_from(o, "t", "head.n", 0); }).reason(), "must be an integer, got a boolean");
  EXPECT_EQ(refusal([&] { check_int_from(o, "f", "head.n", 0); }).reason(),
            "must be an integer, got a number with a fraction or exponent");
  EXPECT_EQ(refusal([&] { check_int_from(o, "s", "head.n", 0); }).reason(), "must be an integer, got text");
  EXPECT_EQ(refusal([&] { check_int_from(o, "big", "witness_seq", 1); }).reason(),
            "must be an integer from 1 to 9007199254740991");
  // The upper limit itself is accepted and returned.
  EXPECT_EQ(check_int_from(parse(R"({"n":9007199254740991})"), "n", "n", 1), 9007199254740991);
  EXPECT_EQ(refusal([&] { check_int_from(o, "absent", "root_n", 0); }).reason(), "the field is missing");
  EXPECT_EQ(refusal([&] { check_signature_text(o, "s", "sig"); }).reason(),
            "must be exactly 128 lower case hex characters, a 64 byte signature");
  EXPECT_EQ(
      refusal([&] { check_namespace(o, "ns", "namespace"); }).reason(),
      "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter or digit");
  EXPECT_EQ(refusal([&] { check_time(o, "time", "received_at"); }).reason(),
            "must be exactly YYYY-MM-DDTHH:MM:SSZ, a real UTC time in whole seconds");
}

// 2000 is a leap year because 400 divides it; 1900 is not, so its 29 February is refused. Second
// 60, hour 24 and year 0000 are refused as well, along with any other spelling of UTC than a
// capital Z.
TEST(ContractTime, ValidTimeIsExact) {
  for (const char* good :
       {"2024-02-29T00:00:00Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2000-02-29T12:34:56Z"})
    EXPECT_TRUE(valid_time(good)) << good;
  for (const char* bad :
       {"2026-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2026-01-01T23:59:60Z", "2026-01-01T00:00:00.5Z",
        "2026-01-01t00:00:00Z", "0000-01-01T00:00:00Z", "2026-13-01T00:00:00Z", "2026-04-31T00:00:00Z",
        "2026-01-01T24:00:00Z", "2026-01-01T00:60:00Z", "2026-01-01 00:00:00Z", "2026-01-01T00:00:00+00:00",
        "2026-1-01T00:00:00Z", "2026-01-01T00:00:00z", "", "2026-00-10T00:00:00Z", "2026-01-00T00:00:00Z"})
    EXPECT_FALSE(valid_time(bad)) << bad;
}

TEST(ContractTime, DropsTheFractionNeverRounds) {
  using namespace std::chrono;
  const sys_days day = 2026y / 12 / 14;
  EXPECT_EQ(contract_time(day + 10h + 999999us), "2026-12-14T10:00:00Z");
  // Rounding would carry this to 11:00:00, a time that had not yet come.
  EXPECT_EQ(contract_time(day + 10h + 59min + 59s + 999999us), "2026-12-14T10:59:59Z");
  EXPECT_EQ(contract_time(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  // Half a second before the epoch must go down to 23:59:59. Cutting toward zero would give
  // 1970-01-01T00:00:00, which is later than the moment given.
  EXPECT_EQ(contract_time(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms), "1969-12-31T23:59:59Z");
  EXPECT_TRUE(valid_time(contract_time(day)));
}

}  // namespace
}  // namespace seal
