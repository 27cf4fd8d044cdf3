/*
 * Checks how the witness makes and judges pins and receipts, in the older versions 1 and 2 and in
 * the contract shape. Fixed JSON texts are compared byte for byte with what the makers write, then
 * parsed, spoiled in a copy and put to the checkers. The tables expect exact sentences, and the
 * first broken rule is the one reported, so they also hold the order of the checks. A bad pin or
 * receipt comes back as a verdict, while an unreadable judging time or a failed make throws
 * Refused.
 */
#include "witness/lib/contract/pins.h"

#include <gtest/gtest.h>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/base64url.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/did_key.h"
#include "witness/tests/test_hex.h"

namespace witness {
namespace {

using testing::hex;

// Known answers from older_shapes_vectors.py (json.dumps, the cryptography package, and
// did:key and base64url written from their definitions).
const char* const kOwnerSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The owner signs the pins and the witness signs the receipts. The DIDs and the key ID below
// belong to these two seeds, so changing a seed means remaking the constants.
const char* const kWitnessSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
const std::string kOwnerDid = "did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw";
// The SHA-256 of the owner's public key in hex. The contract pin names its signer this way, where
// the older pins carry the whole key as a DID.
const std::string kOwnerKeyId = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";
const std::string kWitnessDid = "did:key:z6MkiaMbhXHNA4eJVCCj8dbzKzTgYDKf6crKgHVHid1F1WCT";
// Version 1 names no witness. The keys stand in canonical order without white space, because a pin
// made in the tests is compared with this text as it is.
const std::string kPinV1 =
    R"({"at":"2026-01-02T03:04:05Z","by":"did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw","fold":null,)"
    R"("namespace":"pelorin-test","sig":"Y3rNYoNucU6bueKMuyTJfKDn4cYv7Yh1oyCisUOjSNT-IhqQ23mzydri1GhcK1J8HtwAcGGtt5HKmIKrXaWRCg",)"
    R"("tip":{"chain":"abababababababababababababababab","n":5},"v":1})";
// Version 2 adds the witness it is sent to, and this one also carries a fold where the first has
// null.
const std::string kPinV2 =
    R"({"at":"2026-01-02T03:05:00Z","by":"did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw",)"
    R"("fold":{"day":"2026-01-01","digest":"efefefefefefefefefefefefefefefefefefefefefefefefefefefefefefefef"},)"
    R"("namespace":"pelorin-test","sig":"5b0xstbSFwCBD7us5CtYPrU_qJXBy9YtX8CLuzi5xCRhy9U3LG9KNDvkbBD1EXwJyeI71kBjIJcPahUytrD_BA",)"
    R"("tip":{"chain":"cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd","n":6},"v":2,"witness":"did:key:z6MkiaMbhXHNA4eJVCCj8dbzKzTgYDKf6crKgHVHid1F1WCT"})";
// The row takes in kPinV2 and so has to be defined after it; constants in one source file are
// initialised in order. It was received nine seconds after the pin's own time, well within the
// window.
const std::string kRowV2 =
    R"({"chain":"5d25fde0b774db3c8112982c5a8fc85e","pin":)" + kPinV2 +
    R"(,"prev":"12121212121212121212121212121212","received_at":"2026-01-02T03:05:09Z","seq":2})";
// The receipt repeats the row: pin_chain is the tip's chain, row_chain the row's chain, and seq
// and received_at are the row's own.
const std::string kReceiptV1 =
    R"({"by":"did:key:z6MkiaMbhXHNA4eJVCCj8dbzKzTgYDKf6crKgHVHid1F1WCT","namespace":"pelorin-test",)"
    R"("pin_chain":"cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd","received_at":"2026-01-02T03:05:09Z",)"
    R"("row_chain":"5d25fde0b774db3c8112982c5a8fc85e","seq":2,)"
    R"("sig":"jld_OzNSfKvJUtM3SvI66HHtSR-sFc7r9hhkOxYVWdhjhtNYbH03dEWYW6rjhKNV0iJzpv9uMePNDzQyFnHLCw","v":1})";
// Version 2 adds bound, day and seq_in_day. The day is that of received_at, and bound is true
// because the pin in the row names this witness.
const std::string kReceiptV2 =
    R"({"bound":true,"by":"did:key:z6MkiaMbhXHNA4eJVCCj8dbzKzTgYDKf6crKgHVHid1F1WCT","day":"2026-01-02",)"
    R"("namespace":"pelorin-test","pin_chain":"cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd","received_at":"2026-01-02T03:05:09Z",)"
    R"("row_chain":"5d25fde0b774db3c8112982c5a8fc85e","seq":2,"seq_in_day":1,)"
    R"("sig":"3xFtk6kV5nuwAXW7vtTUl_cSHzzYfST4Zm4I3Q6aVD_c_bqpJv64JrfWj6U1fHMDk1vIJ4T7w9xPVJeaRhsiCQ","v":2})";
// A contract pin and its signer's public key, from contract_vectors.py.
const std::string kContractPin =
    R"({"head":{"chain":"abababababababababababababababababababababababababababababababab","kind":"head","n":5,"v":1},)"
    R"("issued_at":"2026-01-02T03:04:05Z","key_id":"21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9",)"
    R"("kind":"pin","namespace":"pelorin-0123456789abcdef","root":"cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd",)"
    R"("root_n":5,"sig":"3a6d7934dff7d67855e95ab96c7f79fed608ddc3e27fa9eed27806d676f1dfbb4c8747add6913b3a62ba1c2e2edadf22b428d34155a1093f9a0f1ec425107204","v":1})";

Json parsed(std::string_view raw) { return contract::parse(raw); }
std::chrono::sys_seconds at(std::string_view text) { return parse_at(text); }
// Derived from the seed at each call, so it fits the key_id in kContractPin without a constant of
// its own.
std::string owner_public_hex() { return to_hex(public_bytes(private_from_bytes(hex(kOwnerSeed)))); }

// Folds a verdict into one string. A refusal reads as the field, a colon and the reason, so
// comparing it checks both.
std::string outcome(const Verdict& verdict) { return verdict.accepted() ? "accepted" : verdict.text(); }

TEST(OlderShapes, MadePinsAndReceiptsMatchIndependentBytes) {
  const PrivateKey owner = private_from_bytes(hex(kOwnerSeed));
  const PrivateKey witness = private_from_bytes(hex(kWitnessSeed));
  // The tip is built with n before chain while the expected text has chain first, so the
  // comparison also covers the sorting of keys.
  Json tip_ab = JsonObject{{"n", 5}, {"chain", "abababababababababababababababab"}};
  EXPECT_EQ(dumps(older::make_pin(owner, "pelorin-test", tip_ab, Json(), at("2026-01-02T03:04:05Z"))), kPinV1);
  Json tip_cd = JsonObject{{"n", 6}, {"chain", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd"}};
  Json fold =
      JsonObject{{"day", "2026-01-01"}, {"digest", "efefefefefefefefefefefefefefefefefefefefefefefefefefefefefefefef"}};
  // Made half a second past the minute: the time is cut, not rounded.
  const auto now = at("2026-01-02T03:05:00Z") + std::chrono::milliseconds(700);
  // Giving a witness DID is what makes the pin version 2; the call above leaves it out and gets
  // version 1.
  EXPECT_EQ(dumps(older::make_pin(owner, "pelorin-test", tip_cd, fold, now, kWitnessDid)), kPinV2);

  const Json row = parsed(kRowV2);
  // Without a place in the day the receipt is version 1; with one it is version 2.
  EXPECT_EQ(dumps(older::make_receipt(witness, row)), kReceiptV1);
  EXPECT_EQ(dumps(older::make_receipt(witness, row, 1)), kReceiptV2);
  EXPECT_EQ(outcome(older::check_receipt(parsed(kReceiptV1), kWitnessDid)), "accepted");
  EXPECT_EQ(outcome(older::check_receipt(parsed(kReceiptV2), kWitnessDid)), "accepted");
  EXPECT_EQ(did_from_public(public_bytes(witness)), kWitnessDid);
}

TEST(OlderShapes, IndependentPinsAreAcceptedAtTheirTime) {
  EXPECT_EQ(older::check_pin(parsed(kPinV1), at("2026-01-02T03:04:05Z")).reason,
            "the pin is well formed, current, and signed by its pinner");
  EXPECT_EQ(outcome(older::check_pin_bytes(kPinV2, "2026-01-02T03:05:00Z")), "accepted");
  // The two domains never stand in for each other.
  const Json v2 = parsed(kPinV2);
  // The signature covers the pin without its sig field, with the domain text put in front, so sig
  // has to be taken out before the bytes are rebuilt.
  Json unsigned_v2 = v2;
  unsigned_v2.as_object().erase("sig");
  const Bytes sig = b64u_decode(v2.find("sig")->as_string());
  const Bytes owner = public_from_did(kOwnerDid);
  EXPECT_TRUE(verify(owner, std::string(older::DOMAIN_V2) + dumps(unsigned_v2), sig));
  // The same bytes, key and signature fail once the other version's domain stands in front.
  EXPECT_FALSE(verify(owner, std::string(older::DOMAIN) + dumps(unsigned_v2), sig));
  const Json v1 = parsed(kPinV1);
  Json unsigned_v1 = v1;
  unsigned_v1.as_object().erase("sig");
  EXPECT_FALSE(
      verify(owner, std::string(older::DOMAIN_V2) + dumps(unsigned_v1), b64u_decode(v1.find("sig")->as_string())));
}

TEST(OlderShapes, WindowOfTenMinutesEitherWay) {
  const Json pin = parsed(kPinV1);  // at 03:04:05
  const std::string late = "at: is more than ten minutes away from the witness clock";
  // Both edges are inclusive: exactly ten minutes later and exactly ten minutes earlier are
  // accepted, and one second more on either side is refused.
  EXPECT_EQ(outcome(older::check_pin(pin, "2026-01-02T03:14:05Z")), "accepted");
  EXPECT_EQ(outcome(older::check_pin(pin, "2026-01-02T02:54:05Z")), "accepted");
  EXPECT_EQ(outcome(older::check_pin(pin, "2026-01-02T03:14:06Z")), late);
  EXPECT_EQ(outcome(older::check_pin(pin, "2026-01-02T02:54:04Z")), late);
  EXPECT_EQ(outcome(older::check_pin(pin, "2026-01-02T03:15:05Z")), late);
  // A judging time that does not read is the caller's fault, not the pinner's.
  EXPECT_THROW(older::check_pin(pin, "2026-01-02 03:04:05Z"), Refused);
}

// One way to spoil a good version 1 pin, and the sentence that must come back. spoil may replace
// the whole value, not just a field.
struct PinCase {
  const char* name;
  std::function<void(Json&)> spoil;
  std::string expected;
};

// The order is version, missing fields, extra fields, types, values, and the signature last. Where
// a pin breaks two rules, as in "missing before extra", only the earlier one is named.
TEST(OlderShapes, CheckPinRefusesInItsOrder) {
  // The inner function captures by copy because it is kept in the table after this one has
  // returned. Assigning through p[key] replaces a field or adds a new one.
  auto set = [](const char* key, Json value) { return [=](Json& p) { p[key] = value; }; };
  auto drop = [](const char* key) { return [=](Json& p) { p.as_object().erase(key); }; };
  // The changes break the signature too, yet the sentence names the field, so the field rules run
  // first. The largest n is 2^53 - 1, and 9007199254740992 is one past it. 2025 is not a leap
  // year, so its 29 February has the right form but is no real day. Changing n to 4 breaks no
  // field rule and is left for the signature to catch.
  const std::vector<PinCase> cases = {
      {"not an object", [](Json& p) { p = Json("pin"); }, "pin: the pin must be a JSON object, got a string"},
      {"no v", drop("v"), "v: the field is missing"},
      {"v true", set("v", true), "v: must be the integer 1, or the integer 2 for a pin that names its witness"},
      {"v 3", set("v", 3), "v: must be the integer 1, or the integer 2 for a pin that names its witness"},
      {"v 2 without witness", set("v", 2),
       "v: is 2, but the pin has no witness field; a version 2 pin names the witness it is sent to, and a pin "
       "without one is version 1"},
      {"v 1 with witness", set("witness", kWitnessDid),
       "v: is 1, but the pin has a witness field, which only a version 2 pin has"},
      {"missing before extra",
       [](Json& p) {
         p.as_object().erase("fold");
         p["x"] = 1;
       },
       "fold: the field is missing"},
      {"extra", set("x", 1), "x: the field is not part of a version 1 pin"},
      {"extra in tip", [](Json& p) { p["tip"]["zz"] = 1; }, "tip.zz: the field is not part of a version 1 pin"},
      {"missing in tip", [](Json& p) { p["tip"].as_object().erase("n"); }, "tip.n: the field is missing"},
      {"missing in fold", set("fold", JsonObject{{"day", "2026-01-01"}}), "fold.digest: the field is missing"},
      {"namespace type", set("namespace", 7), "namespace: must be a string, got an integer"},
      {"tip type", set("tip", JsonArray{}), "tip: must be an object, got an array"},
      {"fold text", set("fold", "none"), "fold: must be an object or null, got a string"},
      {"at type", set("at", Json()), "at: must be a string, got null"},
      {"sig type", set("sig", false), "sig: must be a string, got a boolean"},
      {"tip.n boolean", [](Json& p) { p["tip"]["n"] = true; }, "tip.n: must be an integer, got a boolean"},
      {"tip.n negative", [](Json& p) { p["tip"]["n"] = -1; }, "tip.n: must be from 0 to 9007199254740991"},
      {"tip.n too large", [](Json& p) { p["tip"]["n"] = *Json::integer("9007199254740992"); },
       "tip.n: must be from 0 to 9007199254740991"},
      {"tip.chain type", [](Json& p) { p["tip"]["chain"] = 1; }, "tip.chain: must be a string, got an integer"},
      {"namespace rule", set("namespace", "Pelorin"),
       "namespace: must be 1 to 64 characters of lowercase a to z, digits, dot, underscore or hyphen, starting with a "
       "letter or digit"},
      {"by", set("by", "did:key:x"), "by: is not a valid did:key: it does not start with \"did:key:z\""},
      {"tip.chain of 64", [](Json& p) { p["tip"]["chain"] = std::string(64, 'a'); },
       "tip.chain: must be exactly 32 lowercase hex characters"},
      {"fold.day form", set("fold", JsonObject{{"day", "2026-1-01"}, {"digest", std::string(64, 'e')}}),
       "fold.day: must be exactly YYYY-MM-DD"},
      {"fold.day real", set("fold", JsonObject{{"day", "2025-02-29"}, {"digest", std::string(64, 'e')}}),
       "fold.day: is not a real calendar day"},
      {"fold.digest", set("fold", JsonObject{{"day", "2025-02-28"}, {"digest", std::string(64, 'E')}}),
       "fold.digest: must be exactly 64 lowercase hex characters"},
      {"at form", set("at", "2026-01-02T03:04:05"),
       "at: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {"at real", set("at", "2026-02-30T03:04:05Z"), "at: is not a real date and time"},
      {"sig alphabet", set("sig", "AA=="),
       "sig: is not valid base64url without padding: it holds a character outside the base64url alphabet"},
      {"sig length", set("sig", "AAAA"), "sig: must decode to exactly 64 bytes"},
      {"signature", [](Json& p) { p["tip"]["n"] = 4; }, "sig: does not verify under the key named in by"},
  };
  for (const auto& c : cases) {
    // Each case starts from a freshly parsed pin, so one spoiling does not carry over into the
    // next.
    Json pin = parsed(kPinV1);
    c.spoil(pin);
    EXPECT_EQ(outcome(older::check_pin(pin, at("2026-01-02T03:04:05Z"))), c.expected) << c.name;
  }
  Json v2 = parsed(kPinV2);
  // The prefix alone, with no key after it. The sentence speaks of the witness's key and so
  // differs from the one for a bad by.
  v2["witness"] = "did:key:z";
  EXPECT_EQ(outcome(older::check_pin(v2, at("2026-01-02T03:05:00Z"))),
            "witness: is not a valid did:key of a witness: it has no key after the prefix");
  v2 = parsed(kPinV2);
  // The extra field is reported with the pin's own version, here 2.
  v2["y"] = 1;
  EXPECT_EQ(outcome(older::check_pin(v2, at("2026-01-02T03:05:00Z"))), "y: the field is not part of a version 2 pin");
}

TEST(OlderShapes, ParsePinRefusesTheBody) {
  const auto now = at("2026-01-02T03:04:05Z");
  // One byte over the limit. Blanks alone are not JSON either, so the sentence shows that the size
  // is judged before parsing.
  EXPECT_EQ(outcome(older::check_pin_bytes(std::string(2049, ' '), now)), "pin: the body is larger than 2048 bytes");
  EXPECT_EQ(outcome(older::check_pin_bytes("\xEF\xBB\xBF{}", now)), "pin: the body starts with a byte order mark");
  // C0 AF is an overlong spelling of the slash, which UTF-8 forbids.
  EXPECT_EQ(outcome(older::check_pin_bytes("{\"a\":\"\xC0\xAF\"}", now)), "pin: the body is not valid UTF-8");
  EXPECT_EQ(outcome(older::check_pin_bytes("{\"a\":NaN}", now)), "pin: the body holds NaN, which is not a JSON number");
  EXPECT_EQ(outcome(older::check_pin_bytes("{\"a\":1", now)), "pin: the body is not valid JSON");
  EXPECT_EQ(outcome(older::check_pin_bytes(R"({"tip":{"n":1,"n":2}})", now)),
            "tip.n: the field appears more than once");
  // The doubled n stands earlier in the text, but the repeated outer field is the one reported.
  EXPECT_EQ(outcome(older::check_pin_bytes(R"({"tip":{"n":1,"n":2},"tip":{}})", now)),
            "tip: the field appears more than once");
  // Within the cap, a pin with white space reads and is judged as parsed.
  EXPECT_EQ(outcome(older::check_pin_bytes(" " + kPinV1 + "\n", now)), "accepted");
  // A fraction is kept as a marker no field takes.
  std::string fraction = kPinV1;
  // Replaces the five characters of "n":5 so that the number reads 5.0.
  fraction.replace(fraction.find("\"n\":5"), 5, "\"n\":5.0");
  // 5.0 equals 5 in value, but an integer field goes by how the number is written, so it is
  // refused.
  EXPECT_EQ(outcome(older::check_pin_bytes(fraction, now)),
            "tip.n: must be an integer, got a number with a fraction or exponent");
}

// make_pin holds its result to the rules of the reader and throws, so a caller does not get a pin
// that would be refused for its form.
TEST(OlderShapes, MakePinRefusesWhatWouldNotBeAccepted) {
  const PrivateKey owner = private_from_bytes(hex(kOwnerSeed));
  Json tip = JsonObject{{"n", 1}, {"chain", "abc"}};
  try {
    older::make_pin(owner, "pelorin-test", tip, Json(), at("2026-01-02T03:04:05Z"));
    // Reached only when nothing was thrown, which would otherwise let the test pass.
    FAIL() << "made";
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "tip.chain: must be exactly 32 lowercase hex characters");
  }
  // NaN is also the wrong type for chain, but the sentence is about the canonical form, so that
  // failure comes first.
  Json nan_tip = JsonObject{{"n", 1}, {"chain", std::numeric_limits<double>::quiet_NaN()}};
  try {
    older::make_pin(owner, "pelorin-test", nan_tip, Json(), at("2026-01-02T03:04:05Z"));
    FAIL() << "made";
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "pin has no canonical form: NaN and infinity have no JSON form");
  }
}

TEST(OlderShapes, CheckReceiptRefusesInItsOrder) {
  struct Case {
    // Points at one of the two shared receipt texts; the loop parses a new copy of it for each
    // case.
    const std::string* receipt;
    std::function<void(Json&)> spoil;
    std::string expected;
  };
  // A valid DID that belongs to the pin's owner, so a receipt naming it is well formed but comes
  // from the wrong party.
  const std::string other_did = did_from_public(public_bytes(private_from_bytes(hex(kOwnerSeed))));
  // A seconds value of 60 is refused as a time. The place in the day may not exceed seq, so 5
  // against 4 is refused, and neither 0 nor true counts as a whole number from 1. A bound of false
  // has the right type and fails only at the signature. An infinite value has no canonical form,
  // and that too is reported as a failed signature instead of being thrown.
  const std::vector<Case> cases = {
      {&kReceiptV1, [](Json& r) { r = JsonArray{}; }, "receipt: the receipt must be an object"},
      {&kReceiptV1, [](Json& r) { r["v"] = "1"; }, "v: must be the integer 1 or 2"},
      {&kReceiptV1, [](Json& r) { r.as_object().erase("row_chain"); }, "row_chain: the field is missing"},
      {&kReceiptV1, [](Json& r) { r["day"] = "2026-01-02"; }, "day: the field is not part of a version 1 receipt"},
      {&kReceiptV2, [](Json& r) { r.as_object().erase("bound"); }, "bound: the field is missing"},
      // Another witness's receipt is refused before its time or signature is read.
      {&kReceiptV1,
       [&](Json& r) {
         r["by"] = other_did;
         r["received_at"] = "x";
       },
       "by: is not the expected witness"},
      {&kReceiptV1, [](Json& r) { r["received_at"] = "2026-01-02T03:05:60Z"; },
       "received_at: must be a time in the form YYYY-MM-DDTHH:MM:SSZ"},
      {&kReceiptV2, [](Json& r) { r["day"] = "2026-01-03"; }, "day: is not the day of received_at"},
      {&kReceiptV2,
       [](Json& r) {
         r["seq_in_day"] = 5;
         r["seq"] = 4;
       },
       "seq_in_day: must be a whole number from 1 to seq"},
      {&kReceiptV2, [](Json& r) { r["seq_in_day"] = 0; }, "seq_in_day: must be a whole number from 1 to seq"},
      {&kReceiptV2, [](Json& r) { r["seq_in_day"] = true; }, "seq_in_day: must be a whole number from 1 to seq"},
      {&kReceiptV2, [](Json& r) { r["bound"] = 1; }, "bound: must be true or false"},
      {&kReceiptV2, [](Json& r) { r["bound"] = false; }, "sig: does not verify under the witness key"},
      {&kReceiptV1, [](Json& r) { r["sig"] = "AB"; }, "sig: does not verify under the witness key"},
      {&kReceiptV1, [](Json& r) { r["namespace"] = std::numeric_limits<double>::infinity(); },
       "sig: does not verify under the witness key"},
  };
  for (const auto& c : cases) {
    Json receipt = parsed(*c.receipt);
    c.spoil(receipt);
    EXPECT_EQ(outcome(older::check_receipt(receipt, kWitnessDid)), c.expected) << c.expected;
  }
  const Json v1 = parsed(kReceiptV1);
  const Json v2 = parsed(kReceiptV2);
  // Version 1 has no day field, so the day must come from received_at; both versions give the same
  // answer.
  EXPECT_EQ(older::receipt_day(v1), "2026-01-02");
  EXPECT_EQ(older::receipt_day(v2), "2026-01-02");
  // A version 1 receipt has no bound field and counts as not bound.
  EXPECT_FALSE(older::receipt_bound(v1));
  EXPECT_TRUE(older::receipt_bound(v2));
}

TEST(ContractPinAtWitness, JudgedInOrder) {
  const Json pin = parsed(kContractPin);
  const Json key = owner_public_hex();
  EXPECT_EQ(outcome(check_contract_pin(pin, key, kContractPin)), "accepted");
  // The received bytes may be left out; the pin is then judged without the check on its spelling.
  EXPECT_EQ(check_contract_pin(pin, key).reason, "the pin is well formed and signed by the key it names");
  // Not canonical is found before the key is looked at.
  EXPECT_EQ(outcome(check_contract_pin(pin, Json(7), kContractPin + "\n")),
            "pin: the body is not the pin's canonical bytes: no white space, keys in order, no needless escape and "
            "no trailing newline; the witness keeps only the bytes it received");
  // The same key value in capitals. Only the lower case spelling is taken, so a key has one form.
  std::string upper = key.as_string();
  // toupper needs a value that fits an unsigned char, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string key_refusal =
      "public_key: the pinner's public key must travel beside the pin as exactly 64 lower case hex characters, with "
      "no white space or other form";
  EXPECT_EQ(outcome(check_contract_pin(pin, Json(upper), kContractPin)), key_refusal);
  EXPECT_EQ(outcome(check_contract_pin(pin, Json(), kContractPin)), key_refusal);
  // A well formed key that is not the pinner's. Its hash does not match key_id, and that is
  // reported ahead of the signature.
  const Json other = to_hex(public_bytes(private_from_bytes(hex(kWitnessSeed))));
  EXPECT_EQ(outcome(check_contract_pin(pin, other)),
            "key_id: is not the SHA-256 of the public key that came with the pin");
  Json spoiled = pin;
  // Years before the real date but still well formed. No time rule applies to a contract pin here,
  // so the refusal is left to the signature.
  spoiled["issued_at"] = "2019-01-01T00:00:00Z";
  EXPECT_EQ(outcome(check_contract_pin(spoiled, key)), "sig: does not verify under the key named by key_id");
  EXPECT_EQ(outcome(check_contract_pin(parsed(kPinV1), key)),
            "kind: the field is missing; every traveling object names its kind, and an object from before the "
            "contract has no kind");
  spoiled = pin;
  // The version is judged before the signature, which this change also breaks.
  spoiled["v"] = 2;
  EXPECT_EQ(outcome(check_contract_pin(spoiled, key)), "v: must be the integer 1, got 2");
}

// check_contract_pin is given no judging time, so a pin from 2019 is accepted on its form and
// signature alone.
TEST(ContractPinAtWitness, AnOldContractPinIsTakenWithoutWindow) {
  const PrivateKey owner = private_from_bytes(hex(kOwnerSeed));
  const Json head = contract::make_head(3, std::string(64, 'a'));
  const Json pin = contract::make_pin(owner, "ns", head, at("2019-06-01T00:00:00Z"));
  EXPECT_TRUE(check_contract_pin(pin, owner_public_hex(), contract::canonical(pin)).accepted());
}

TEST(StoredPins, JudgedAgainWithTheirRow) {
  Json row = parsed(kRowV2);
  EXPECT_EQ(outcome(judge_stored(row)), "accepted");
  // An older pin is judged at its row's received_at, whatever today's date.
  row["received_at"] = "2026-01-02T03:16:00Z";
  // The pin says 03:05:00 and the row now says 03:16:00, eleven minutes apart and so one minute
  // outside the window.
  EXPECT_EQ(outcome(judge_stored(row)), "at: is more than ten minutes away from the witness clock");
  row = parsed(kRowV2);
  // An older pin carries its key in by. A second key in the row is refused even though it is the
  // right one.
  row["public_key"] = owner_public_hex();
  EXPECT_EQ(outcome(judge_stored(row)), "public_key: a row holding a pin from before the contract has no public key");

  // The row is received four years after the pin was issued and is still accepted once the key is
  // there, since no window applies. The key has to be kept in the row because a contract pin holds
  // only its hash.
  Json contract_row = JsonObject{{"seq", 1}, {"received_at", "2030-01-01T00:00:00Z"}, {"pin", parsed(kContractPin)}};
  EXPECT_EQ(outcome(judge_stored(contract_row)),
            "public_key: a row holding a contract pin must keep the pinner's public key");
  contract_row["public_key"] = owner_public_hex();
  EXPECT_EQ(outcome(judge_stored(contract_row)), "accepted");
  contract_row["received_at"] = "yesterday";
  // An unreadable received_at throws instead of giving a verdict, even for a contract pin, which
  // has no window to be judged against.
  EXPECT_THROW(judge_stored(contract_row), Refused);
}

TEST(PinsOfEitherShape, BoundOwnerAndPoint) {
  const Json contract_pin = parsed(kContractPin);
  const Json v1 = parsed(kPinV1);
  const Json v2 = parsed(kPinV2);
  // A contract pin names no witness, so it counts as bound wherever a witness DID is given at all,
  // even a text that is no real DID, and as unbound where none is.
  EXPECT_TRUE(is_bound(contract_pin, std::string_view("did:key:zanything")));
  EXPECT_FALSE(is_bound(contract_pin, std::nullopt));
  EXPECT_FALSE(is_bound(v1, std::string_view(kWitnessDid)));
  // A version 2 pin is bound only to the witness it names: neither another DID nor the lack of one
  // will do. Version 1 is not bound even to the right witness.
  EXPECT_TRUE(is_bound(v2, std::string_view(kWitnessDid)));
  EXPECT_FALSE(is_bound(v2, std::string_view(kOwnerDid)));
  EXPECT_FALSE(is_bound(v2, std::nullopt));

  EXPECT_TRUE(is_contract(contract_pin));
  EXPECT_FALSE(is_contract(v1));
  // A plain string that happens to read "kind" is not an object, so it has no kind to find.
  EXPECT_FALSE(is_contract(Json("kind")));

  // The contract pin gives its key_id as it stands, while for an older pin the ID is worked out
  // from the DID in by. One owner therefore has one ID across both shapes.
  EXPECT_EQ(owner_key(contract_pin), kOwnerKeyId);
  EXPECT_EQ(owner_key(v1), kOwnerKeyId);
  EXPECT_EQ(pin_n(contract_pin), 5);
  EXPECT_EQ(pin_n(v2), 6);
  EXPECT_THROW(owner_key(JsonObject{{"by", "did:key:x"}}), Refused);
  // The text "5" is not taken for the number 5.
  EXPECT_THROW(pin_n(JsonObject{{"tip", JsonObject{{"n", "5"}}}}), Refused);

  // An empty result means no objection. Version 1 and contract pins name no witness, so they pass
  // at any witness, here one with the owner's DID.
  EXPECT_FALSE(check_witness(v2, kWitnessDid));
  EXPECT_FALSE(check_witness(v1, kOwnerDid));
  EXPECT_FALSE(check_witness(contract_pin, kOwnerDid));
  auto refused = check_witness(v2, kOwnerDid);
  ASSERT_TRUE(refused);
  // The sentence gives the DID of the witness that is judging, not the one the pin names.
  EXPECT_EQ(refused->text(), "witness: names another witness than this one, which is " + kOwnerDid +
                                 "; a version 2 pin is taken only by the witness it names");
}

TEST(PinTimes, ParseAndFormat) {
  // The 999 milliseconds are dropped. Rounding up would turn the leap day into
  // 2024-03-01T00:00:00Z.
  EXPECT_EQ(format_at(at("2024-02-29T23:59:59Z") + std::chrono::milliseconds(999)), "2024-02-29T23:59:59Z");
  EXPECT_EQ(format_at(std::string_view("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59Z");
  // Gives the text of the refusal, or "read" when the time was taken.
  auto reason = [](std::string_view text) {
    try {
      (void)parse_at(text);
    } catch (const Refused& e) {
      return std::string(e.what());
    }
    return std::string("read");
  };
  EXPECT_EQ(reason("2026-01-01T00:00:00z"),
            "must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\"");
  // Hour 24 and year 0000 both fit the pattern, so they pass the check of the form and are refused
  // as times that do not exist.
  EXPECT_EQ(reason("2026-01-01T24:00:00Z"), "is not a real date and time");
  EXPECT_EQ(reason("0000-01-01T00:00:00Z"), "is not a real date and time");
}

}  // namespace
}  // namespace witness
