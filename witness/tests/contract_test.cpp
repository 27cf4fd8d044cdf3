/*
 * Checks the contract objects (head, pin, receipt and witness statement) against fixed bytes and
 * exact refusal texts. Three signed objects are kept as constants: the tests build them again from
 * fixed seeds and compare byte for byte, or parse them, change one part and expect a certain
 * refusal or a failed signature. The path under test is parse, then the reader of the kind, then
 * verify, with canonical giving the one byte form that is signed. Most refusals are compared as
 * whole "field: reason" strings, so the order in which faults are reported is part of what is
 * tested.
 */
#include "witness/lib/contract/contract.h"

#include <gtest/gtest.h>

#include <functional>

#include "witness/lib/contract/contract_fields.h"
#include "witness/tests/test_hex.h"

namespace witness::contract {
namespace {

using testing::hex;

// Known answers from contract_vectors.py (json.dumps and the cryptography package).
const char* const kOwnerSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const kWitnessSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
const char* const kNamespace = "pelorin-0123456789abcdef";
// The literal pieces join into one line with sorted keys and no white space, which is the
// canonical form. The signature covers the other fields, so an edit to one of them makes sig
// wrong. root_n is 5 because it has to equal the head's n.
const std::string kPin =
    R"({"head":{"chain":"abababababababababababababababababababababababababababababababab","kind":"head","n":5,"v":1},)"
    R"("issued_at":"2026-01-02T03:04:05Z","key_id":"21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9",)"
    R"("kind":"pin","namespace":"pelorin-0123456789abcdef","root":"cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd",)"
    R"("root_n":5,"sig":"3a6d7934dff7d67855e95ab96c7f79fed608ddc3e27fa9eed27806d676f1dfbb4c8747add6913b3a62ba1c2e2edadf22b428d34155a1093f9a0f1ec425107204","v":1})";
// Signed with the witness seed over the same head and namespace as kPin. Its key_id is therefore
// the one in kStatement, not the one in kPin.
const std::string kReceipt =
    R"({"head":{"chain":"abababababababababababababababababababababababababababababababab","kind":"head","n":5,"v":1},)"
    R"("key_id":"39f713d0a644253f04529421b9f51b9b08979d08295959c4f3990ee617f5139f","kind":"receipt",)"
    R"("namespace":"pelorin-0123456789abcdef","received_at":"2026-01-02T03:04:06Z",)"
    R"("sig":"53287141c3a8cd09734791bcbccbfbd041d7b04a01fcec14e54b1e01204e1d85c3c18724d104f780443dc4c189669ab4c2f2a36d47072106fa3237b612568103","v":1,"witness_seq":7})";
// Carries its own public_key, so read_statement can check the key id and the signature without
// being handed a key.
const std::string kStatement =
    R"({"key_id":"39f713d0a644253f04529421b9f51b9b08979d08295959c4f3990ee617f5139f","kind":"witness_statement",)"
    R"("public_key":"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",)"
    R"("sig":"74f77d56ace1b46cc02f2321a834a2fd9a51f117644dd09222f1dc557262c1ffb882605172ca72128a71c0c23cef9aa138ddfe5c2dd1f41faf7d24b6321f0402",)"
    R"("started_at":"2026-01-01T00:00:00Z","v":1})";

// "field: reason" of the refusal, or "accepted".
std::string refusal(const std::function<void()>& read) {
  // Only ContractError becomes text. Another exception type passes through and fails the calling
  // test.
  try {
    read();
  } catch (const ContractError& e) {
    return e.what();
  }
  return "accepted";
}

// No name is passed to parse, so its refusals here begin with the default "object". A caller that
// passes a name, such as "receipt", sees that name instead.
std::string parse_refusal(std::string_view raw) {
  return refusal([&] { (void)parse(raw); });
}

Json parsed(std::string_view raw) { return parse(raw); }

std::chrono::system_clock::time_point at(std::string_view text) { return parse_time(text); }

Json pin_value() { return parsed(kPin); }

// The pin with one member set or removed, for reader cases.
Json pin_with(const std::string& key, std::optional<Json> value) {
  // pin_value parses kPin anew on each call, so changes never leak between cases. The signature is
  // left as it was, so a pin changed here no longer matches its sig; the cases that use it for a
  // reader expect a refusal of form.
  Json pin = pin_value();
  if (value) {
    pin[key] = *value;
  } else {
    pin.as_object().erase(key);
  }
  return pin;
}

TEST(ContractObjects, MadeObjectsMatchIndependentBytesAndSignatures) {
  // Fixed seeds make the whole output predictable: Ed25519 derives its nonce from the key and the
  // message, so the same object signed by the same key gives the same sig. One string comparison
  // then covers the fields, their order and the signature.
  PrivateKey owner = private_from_bytes(hex(kOwnerSeed));
  PrivateKey witness_key = private_from_bytes(hex(kWitnessSeed));
  std::string ab, cd;
  // Thirty-two rounds of two characters give the 64 hex characters that chain and root must have.
  for (int i = 0; i < 32; ++i) ab += "ab", cd += "cd";
  Json head = make_head(5, ab);
  // issued_at is cut, never rounded, to the second.
  Json pin = make_pin(owner, kNamespace, head, at("2026-01-02T03:04:05Z") + std::chrono::milliseconds(999), cd, 5);
  EXPECT_EQ(canonical(pin), kPin);
  Json receipt = make_receipt(witness_key, kNamespace, head, 7, "2026-01-02T03:04:06Z");
  EXPECT_EQ(canonical(receipt), kReceipt);
  Json statement = make_statement(witness_key, "2026-01-01T00:00:00Z");
  EXPECT_EQ(canonical(statement), kStatement);
  // The empty ledger has n 0 and a chain of 64 zeros. A head is not signed, so it has neither
  // key_id nor sig.
  EXPECT_EQ(
      canonical(make_head(0, ZERO_CHAIN)),
      R"({"chain":"0000000000000000000000000000000000000000000000000000000000000000","kind":"head","n":0,"v":1})");
}

TEST(ContractObjects, TravelledBytesAreReadCheckedAndVerified) {
  const Bytes owner_public = public_bytes(ByteView(hex(kOwnerSeed)));
  const Bytes witness_public = public_bytes(ByteView(hex(kWitnessSeed)));
  Json pin = parse(kPin, "pin");
  // The reader hands back the very object it was given, not a copy, so the result may be used only
  // as long as the argument lives.
  EXPECT_EQ(&read_pin(pin), &pin);
  EXPECT_TRUE(verify(pin, owner_public, kPin));
  // The pin is sound, but the key is not its signer's, so verify answers false instead of
  // throwing.
  EXPECT_FALSE(verify(pin, witness_public, kPin));

  Json receipt = parse(kReceipt, "receipt");
  read_receipt(receipt);
  EXPECT_TRUE(is_canonical(receipt, kReceipt));
  EXPECT_TRUE(verify(receipt, witness_public, kReceipt));
  // When the received bytes are passed as the third argument, they must be exactly the canonical
  // form. One added newline is enough to fail, although the parsed value is unchanged.
  EXPECT_FALSE(verify(receipt, witness_public, kReceipt + "\n"));
  // Without the raw bytes only the value and its signature are judged, so how the text was laid
  // out no longer matters.
  EXPECT_TRUE(verify(receipt, witness_public));

  Json statement = parse(kStatement, "statement");
  read_statement(statement);
  EXPECT_EQ(statement_public(statement), witness_public);

  // The same receipt with white space or another key order is not its canonical form.
  std::string spaced = kReceipt;
  // The space goes in just after the opening brace. The parsed value stays the same, so only the
  // check that sees the raw bytes can tell the difference.
  spaced.insert(1, " ");
  EXPECT_FALSE(verify(parse(spaced), witness_public, spaced));
  EXPECT_TRUE(verify(parse(spaced), witness_public));
}

TEST(ContractObjects, OneChangedByteIsRefusedOrFailsTheSignature) {
  const Bytes witness_public = public_bytes(ByteView(hex(kWitnessSeed)));
  int refused = 0, unverified = 0;
  for (std::size_t i = 0; i < kReceipt.size(); ++i) {
    std::string changed = kReceipt;
    // A byte that is already '1' becomes '2', so every position really changes and none is skipped
    // by chance.
    changed[i] = changed[i] == '1' ? '2' : '1';
    // A changed byte can end in two ways. Byte 0 turns '{' into '1', which is not JSON, so parse
    // throws. A chain digit turned from 'a' into '1' is still a well formed receipt, so
    // read_receipt passes it and only verify catches it. Readers of receipts check form, not
    // signatures.
    try {
      Json receipt = parse(changed, "receipt");
      read_receipt(receipt);
      EXPECT_FALSE(verify(receipt, witness_public, changed)) << "byte " << i;
      ++unverified;
    } catch (const ContractError&) {
      ++refused;
    }
  }
  // Both counts must be above zero; otherwise the loop would have tried only one of the two ways
  // of failing.
  EXPECT_GT(refused, 0);
  EXPECT_GT(unverified, 0);
}

TEST(ContractObjects, SignReplacesAnotherKeysIdAndLeavesTheGivenObjectAlone) {
  PrivateKey owner = private_from_bytes(hex(kOwnerSeed));
  Json pin = pin_with("key_id", Json(std::string(64, 'f')));
  // The pin arrives with a key_id of 64 f's and an old sig. The signed copy gets the owner's
  // key_id and a new signature over it, which brings back kPin exactly, while pin keeps its f's.
  Json signed_pin = sign(owner, pin);
  EXPECT_EQ(pin.find("key_id")->as_string(), std::string(64, 'f'));
  EXPECT_EQ(canonical(signed_pin), kPin);
  EXPECT_TRUE(verify(signed_pin, public_bytes(owner)));
  // A key id that names another key, or a sig in upper case, is false without a throw.
  EXPECT_FALSE(verify(pin, public_bytes(owner)));
  Json upper = signed_pin;
  std::string sig = upper.find("sig")->as_string();
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["sig"] = sig;
  EXPECT_FALSE(verify(upper, public_bytes(owner)));
  // A null has no canonical form, and canonical throws on one. verify has to answer false here, so
  // a caller need not catch anything for an object that cannot be written.
  Json with_null = signed_pin;
  with_null["extra"] = nullptr;
  EXPECT_FALSE(verify(with_null, public_bytes(owner)));
  // A public key is 32 bytes. One that is a byte short gives false, not a throw.
  EXPECT_FALSE(verify(signed_pin, Bytes(31, 0)));
}

TEST(ContractObjects, MakePinRefusesBadPartsBeforeSigning) {
  PrivateKey owner = generate();
  // The head's n is 6, so root_n 5 below disagrees with it, while root_n 6 without a root fails
  // for the missing root instead.
  Json head = make_head(6, std::string(64, 'a'));
  auto now = at("2026-03-01T00:00:00Z");
  EXPECT_EQ(refusal([&] { (void)make_pin(owner, std::string(65, 'a'), head, now); }),
            "namespace: must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a "
            "letter or digit");
  EXPECT_EQ(refusal([&] { (void)make_pin(owner, "ns", head, now, std::string(64, 'c'), 5); }),
            "root_n: must equal the head's n, 6");
  EXPECT_EQ(refusal([&] { (void)make_pin(owner, "ns", head, now, std::nullopt, 6); }),
            "root: the field is missing; root and root_n travel together");
  // The fault sits inside the nested head, so the refusal carries the path head.chain and not just
  // chain.
  Json bad_head = head;
  bad_head["chain"] = "AB";
  EXPECT_EQ(refusal([&] { (void)make_pin(owner, "ns", bad_head, now); }),
            "head.chain: must be exactly 64 lower case hex characters");
  EXPECT_EQ(refusal([&] { (void)make_head(0, std::string(64, 'a')); }),
            "head.chain: must be 64 zeros for the empty ledger, n 0");
  // With no root given, the field is left out altogether. It is not written as null, which the
  // canonical form refuses.
  Json pin = make_pin(owner, "ns", head, now);
  EXPECT_FALSE(pin.contains("root"));
  EXPECT_EQ(pin.find("issued_at")->as_string(), "2026-03-01T00:00:00Z");
}

TEST(ContractReaders, RefuseAtTheFirstFieldInOrder) {
  // Most cases hold a single fault. The v cases show that only the integer 1 passes: true, 1.0 and
  // "1" are all refused, and the message shows the value that was found.
  const struct {
    const char* name;
    Json value;
    const char* refusal;
  } cases[] = {
      {"not an object", Json(JsonArray{}), "pin: must be a JSON object, got an array"},
      {"no kind", pin_with("kind", std::nullopt),
       "kind: the field is missing; every traveling object names its kind, and an object from before the "
       "contract has no kind"},
      {"kind Pin", pin_with("kind", Json("Pin")), "kind: must be pin, got \"Pin\""},
      {"kind not text", pin_with("kind", Json(3)), "kind: must be pin, got 3"},
      {"no v", pin_with("v", std::nullopt), "v: the field is missing"},
      {"v 2", pin_with("v", Json(2)), "v: must be the integer 1, got 2"},
      {"v true", pin_with("v", Json(true)), "v: must be the integer 1, got true"},
      {"v 1.0", pin_with("v", Json::fraction_marker("1.0")), "v: must be the integer 1, got 1.0"},
      {"v text", pin_with("v", Json("1")), "v: must be the integer 1, got \"1\""},
      {"missing key_id", pin_with("key_id", std::nullopt), "key_id: the field is missing"},
      {"root without root_n", pin_with("root_n", std::nullopt),
       "root_n: the field is missing; root and root_n travel together"},
      {"short root without root_n",
       [] {
         // Two faults at once: root is one character short and root_n is missing. The form of root
         // is reported, so it is checked before the rule that the two travel together.
         Json p = pin_with("root_n", std::nullopt);
         p["root"] = std::string(63, 'c');
         return p;
       }(),
       "root: must be exactly 64 lower case hex characters"},
      {"root_n without root", pin_with("root", std::nullopt),
       "root: the field is missing; root and root_n travel together"},
      {"root_n not n", pin_with("root_n", Json(4)), "root_n: must equal the head's n, 5"},
      {"issued_at Feb 30", pin_with("issued_at", Json("2026-02-30T00:00:00Z")),
       "issued_at: is not a real calendar date and time"},
      {"issued_at second 60", pin_with("issued_at", Json("2026-01-01T00:00:60Z")),
       "issued_at: is not a real calendar date and time"},
      {"issued_at blank", pin_with("issued_at", Json("2026-01-01 00:00:00Z")),
       "issued_at: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {"issued_at lower z", pin_with("issued_at", Json("2026-01-01T00:00:00z")),
       "issued_at: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {"issued_at number", pin_with("issued_at", Json(5)),
       "issued_at: must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\""},
      {"sig upper case", pin_with("sig", Json(std::string(128, 'A'))),
       "sig: must be exactly 128 lower case hex characters, a 64 byte signature"},
      {"namespace upper case", pin_with("namespace", Json("Ops")),
       "namespace: must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a "
       "letter or digit"},
      {"unknown in head",
       [] {
         // Unknown fields are refused inside the nested head as well, and the path in the message
         // tells which object holds them.
         Json p = pin_value();
         p["head"]["x"] = 1;
         return p;
       }(),
       "head.x: is not a field of a version 1 head; an unknown field is refused"},
      {"head not an object", pin_with("head", Json("h")), "head: must be a JSON object, got a string"},
      {"head n 0 other chain",
       [] {
         // With n set to 0 the chain would have to be 64 zeros, but it is still "ab" repeated.
         // root and root_n are taken out because root_n 5 would also disagree with n 0, and the
         // case is meant to have one fault.
         Json p = pin_value();
         p["head"]["n"] = 0;
         p.as_object().erase("root");
         p.as_object().erase("root_n");
         return p;
       }(),
       "head.chain: must be 64 zeros for the empty ledger, n 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { read_pin(c.value); }), c.refusal) << c.name;
  }
}

TEST(ContractReaders, UnknownFieldsAreNamedInUtf16OrderBeforeMissingOnes) {
  Json pin = pin_value();
  // zeta is added first, yet alpha is the one named, so the order of insertion does not decide.
  pin["zeta"] = 1;
  pin["alpha"] = 1;
  EXPECT_EQ(refusal([&] { read_pin(pin); }), "alpha: is not a field of a version 1 pin; an unknown field is refused");
  // One field is missing and one is unknown. The unknown one is reported, so that check comes
  // first.
  Json missing_and_unknown = pin_with("sig", std::nullopt);
  missing_and_unknown["x"] = 1;
  EXPECT_EQ(refusal([&] { read_pin(missing_and_unknown); }),
            "x: is not a field of a version 1 pin; an unknown field is refused");
  Json odd_keys = pin_value();
  // U+1F600 is the UTF-16 pair D83D DE00, and D83D is less than FB01, so it sorts first. By UTF-8
  // bytes the order would be the reverse, since EF is less than F0. The refusal writes the key as
  // escapes.
  odd_keys["\xef\xac\x81"] = 1;      // U+FB01
  odd_keys["\xf0\x9f\x98\x80"] = 1;  // U+1F600 sorts first by UTF-16 units
  EXPECT_EQ(refusal([&] { read_pin(odd_keys); }),
            "\\ud83d\\ude00: is not a field of a version 1 pin; an unknown field is refused");
}

TEST(ContractReaders, ReceiptAndHeadRanges) {
  Json receipt = parsed(kReceipt);
  // Works on a copy of the receipt, so each call tests one change to an otherwise good object.
  auto with = [&](const char* key, Json value) {
    Json r = receipt;
    r[key] = std::move(value);
    return refusal([&] { read_receipt(r); });
  };
  EXPECT_EQ(with("witness_seq", 0), "witness_seq: must be an integer from 1 to 9007199254740991");
  EXPECT_EQ(with("witness_seq", Json::fraction_marker("1.0")),
            "witness_seq: must be an integer, got a number with a fraction or exponent");
  // This is 2^53, one above the largest value allowed. It is built from decimal text, so the exact
  // digits reach the range check.
  EXPECT_EQ(with("witness_seq", *Json::integer("9007199254740992")),
            "witness_seq: must be an integer from 1 to 9007199254740991");
  EXPECT_EQ(with("note", "x"), "note: is not a field of a version 1 receipt; an unknown field is refused");
  Json head = make_head(1, ZERO_CHAIN);  // n 1 with zeros reads; only n 0 demands them
  head["n"] = -1;
  EXPECT_EQ(refusal([&] { read_head(head); }), "head.n: must be an integer from 0 to 9007199254740991");
  head["n"] = true;
  EXPECT_EQ(refusal([&] { read_head(head); }), "head.n: must be an integer, got a boolean");
  // The second argument is the path put before field names. Left out, it gives head.n; empty, it
  // gives plain n. When the value as a whole is wrong, as in the next case, the name falls back to
  // head.
  EXPECT_EQ(refusal([&] { read_head(head, ""); }), "n: must be an integer, got a boolean");
  EXPECT_EQ(refusal([&] { read_head(Json(nullptr), ""); }), "head: must be a JSON object, got null");
}

TEST(ContractReaders, StatementIsCheckedWholeSignatureIncluded) {
  Json statement = parsed(kStatement);
  Json wrong_id = statement;
  // Both key_id and sig are wrong here, and the refusal names key_id, so the match between key_id
  // and public_key is checked before the form of sig.
  wrong_id["key_id"] = std::string(64, '0');
  wrong_id["sig"] = "bad";
  EXPECT_EQ(refusal([&] { read_statement(wrong_id); }), "key_id: is not the SHA-256 of public_key");
  Json bad_key = statement;
  // Sixty-two hex characters make 31 bytes, one short of a key. key_id no longer matches either,
  // but the form of public_key is reported first.
  bad_key["public_key"] = std::string(62, 'a');
  EXPECT_EQ(refusal([&] { read_statement(bad_key); }),
            "public_key: must be exactly 64 lower case hex characters, a 32 byte key");
  Json later = statement;
  // One second later is still a valid time, so every check of form passes. Only the signature,
  // made over the old time, gives it away.
  later["started_at"] = "2026-01-01T00:00:01Z";
  EXPECT_EQ(refusal([&] { read_statement(later); }), "sig: does not verify under public_key");
}

TEST(ContractCanonical, ValueRulesNameThePath) {
  // The path is made of keys and array positions joined by dots: a null under n inside head is
  // head.n, and the second array element is 1. A value with nothing around it is called value.
  // Lone surrogates are also reported under value, even when they sit inside an array or a key.
  const struct {
    Json value;
    const char* refusal;
  } cases[] = {
      {JsonObject{{"head", JsonObject{{"n", nullptr}}}},
       "head.n: is null, which is never written; an absent value is an absent field"},
      {JsonArray{1, nullptr}, "1: is null, which is never written; an absent value is an absent field"},
      {Json(nullptr), "value: is null, which is never written; an absent value is an absent field"},
      {*Json::integer("9007199254740992"), "value: is an integer outside plus or minus 2^53 minus 1"},
      {*Json::integer("-9007199254740992"), "value: is an integer outside plus or minus 2^53 minus 1"},
      {JsonObject{{"a", Json(1.5)}}, "a: is a number with a fraction or exponent; only integers are written"},
      {JsonObject{{"a", Json::fraction_marker("1.0")}},
       "a: is a number with a fraction or exponent; only integers are written"},
      {JsonArray{JsonArray{Json("\xed\xa0\x80")}}, "value: string holds a lone surrogate, which has no UTF-8 form"},
      {JsonObject{{"\xed\xb0\x80", 1}}, "value: object key holds a lone surrogate"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { (void)canonical(c.value); }), c.refusal);
  // Both ends of the range, plus and minus 2^53 minus 1, are still written; the cases above are
  // one step outside.
  EXPECT_EQ(canonical(*Json::integer("9007199254740991")), "9007199254740991");
  EXPECT_EQ(canonical(*Json::integer("-9007199254740991")), "-9007199254740991");
  // canonical throws on a null, but is_canonical answers false, so it can be asked about any
  // parsed value.
  EXPECT_FALSE(is_canonical(JsonArray{nullptr}, "[null]"));
}

TEST(ContractParse, RefusalsInOrder) {
  // The mark is 3 bytes and the spaces 4094, 4097 in all, one over the limit. The text has both
  // faults, and the size is the one reported.
  EXPECT_EQ(parse_refusal("\xEF\xBB\xBF" + std::string(4094, ' ')), "object: is larger than 4096 bytes");
  EXPECT_EQ(refusal([] { (void)parse(std::string(4097, ' '), "receipt"); }), "receipt: is larger than 4096 bytes");
  EXPECT_EQ(parse_refusal("\xEF\xBB\xBF{}"), "object: starts with a byte order mark");
  // In order: an overlong form of U+0000, a surrogate encoded as UTF-8, a value above U+10FFFF, a
  // sequence cut short, and a byte that never occurs in UTF-8.
  for (const char* bad : {"\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xE2\x82\"", "\xFF"}) {
    EXPECT_EQ(parse_refusal(bad), "object: is not valid UTF-8") << bad;
  }
  // These three words get a message of their own, because some JSON writers produce them; other
  // bad tokens fall under the general one.
  EXPECT_EQ(parse_refusal("[NaN]"), "object: holds NaN, which is not a JSON number");
  EXPECT_EQ(parse_refusal("[Infinity]"), "object: holds Infinity, which is not a JSON number");
  EXPECT_EQ(parse_refusal("{\"a\":-Infinity}"), "object: holds -Infinity, which is not a JSON number");
  for (const char* bad : {"", "{", "{}x", "[1,]", "01", "1.", "-", "{'a':1}", "\"a\tb\"", "\"\\x\"", "tru", "[1 2]",
                          "{\"a\" 1}", "\"\\u12\""}) {
    EXPECT_EQ(parse_refusal(bad), "object: is not valid JSON") << bad;
  }
  // Nesting stops at 64 levels. The text is only 130 bytes, far below the size limit, and its
  // brackets match, so the depth alone makes the difference.
  EXPECT_EQ(parse_refusal(std::string(65, '[') + std::string(65, ']')), "object: is not valid JSON");
  EXPECT_EQ(parse(std::string(64, '[') + std::string(64, ']')).type(), Json::Type::Array);
}

TEST(ContractParse, ValuesAreReadExactly) {
  // Numbers keep their exact text: big has 30 digits and would not fit in 64 bits, and 1.0 and 1E5
  // keep their spelling so that later checks can refuse them as not being integers. Only -0
  // changes, to 0.
  Json value = parse(R"( {"big": 123456789012345678901234567890, "f": 1.0, "e": 1E5, "neg": -0,
                           "s": "\u00e9\ud83d\ude00\/", "lone": "\ud800x"} )");
  EXPECT_EQ(value.find("big")->integer_text(), "123456789012345678901234567890");
  EXPECT_EQ(value.find("f")->marker_text(), "1.0");
  EXPECT_EQ(value.find("e")->marker_text(), "1E5");
  EXPECT_EQ(value.find("neg")->integer_text(), "0");
  EXPECT_EQ(value.find("s")->as_string(), "\xc3\xa9\xf0\x9f\x98\x80/");
  // An escaped lone surrogate is accepted by parse and kept as the three bytes ED A0 80, although
  // the same bytes sent raw are refused as bad UTF-8. The refusal comes later, when the value has
  // to be written.
  EXPECT_EQ(value.find("lone")->as_string(), "\xed\xa0\x80x");
  EXPECT_FALSE(is_canonical(parse(R"({"a":1.0})"), R"({"a":1.0})"));
  EXPECT_FALSE(is_canonical(parse("\"\\ud800\""), "\"\\ud800\""));
  // The character itself is canonical, while the escape that stands for it is not, although both
  // parse to the same string. The canonical form writes non-ASCII characters raw.
  EXPECT_TRUE(is_canonical(parse("\"\xc3\xa9\""), "\"\xc3\xa9\""));
  EXPECT_FALSE(is_canonical(parse("\"\\u00e9\""), "\"\\u00e9\""));
  EXPECT_FALSE(is_canonical(parse(R"({"a": 1})"), R"({"a": 1})"));
  EXPECT_TRUE(is_canonical(parse(R"({"a":1})"), R"({"a":1})"));
}

TEST(ContractParse, KeyGivenTwiceIsNamedByItsPath) {
  // Which repeat is named matters when there are several: in the third case a repeats first in the
  // text, but the refusal names b.c, from the inner object. Special characters in a key are shown
  // as escapes, and an empty key as two quotes, so that the path stays readable.
  const struct {
    const char* raw;
    const char* refusal;
  } cases[] = {
      {R"({"a":1,"a":2})", "a: the field appears more than once"},
      {R"({"head":{"n":1,"n":2}})", "head.n: the field appears more than once"},
      {R"({"a":1,"a":2,"b":{"c":1,"c":2}})", "b.c: the field appears more than once"},
      {R"({"rows":[{"k":1},{"k":1,"k":2}]})", "rows.1.k: the field appears more than once"},
      {R"({"\u00e9":{"\n":1,"\n":2}})", "\\u00e9.\\n: the field appears more than once"},
      {R"({"":{"":1,"":2}})", "\"\".\"\": the field appears more than once"},
      // The object holding the repeat was replaced by a later "a": only the outer repeat counts.
      {R"({"a":{"x":1,"x":2},"a":{}})", "a: the field appears more than once"},
      {R"({"o":{"a":{"x":1,"x":2},"a":1}})", "o.a: the field appears more than once"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_refusal(c.raw), c.refusal) << c.raw;
}

TEST(ContractTime, ParseAndFormat) {
  using namespace std::chrono;
  // 29 February 2024 is 19782 days after 1 January 1970, and 19782 times 86400 is 1709164800. The
  // date also shows that leap days are accepted in leap years.
  EXPECT_EQ(parse_time("2024-02-29T00:00:00Z").time_since_epoch(), seconds(1709164800));
  // All of these have the right shape but name no real moment: 29 February in a common year,
  // second 60, year 0, month 13, hour 24 and 31 April.
  for (const char* unreal : {"2026-02-29T00:00:00Z", "2026-01-01T23:59:60Z", "0000-01-01T00:00:00Z",
                             "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z", "2026-04-31T00:00:00Z"}) {
    EXPECT_THROW((void)parse_time(unreal), Refused) << unreal;
    try {
      (void)parse_time(unreal);
    } catch (const Refused& e) {
      // parse_time knows no field, so its text has no name in front. Through read_pin the same
      // reason appears as "issued_at: ...".
      EXPECT_STREQ(e.what(), "is not a real calendar date and time");
    }
  }
  // These break the exact layout instead: a fraction, a lower case t, a one digit month, an offset
  // in place of Z, and a leading blank. No other spelling of a valid time is taken.
  for (const char* malformed : {"2026-01-01T00:00:00.5Z", "2026-01-01t00:00:00Z", "2026-1-01T00:00:00Z",
                                "2026-01-01T00:00:00+00:00", " 2026-01-01T00:00:00Z"}) {
    EXPECT_THROW((void)parse_time(malformed), Refused) << malformed;
  }
  // The fraction is 0.999999 of a second, so rounding would give 10:00:01. The result must stay at
  // 10:00:00.
  auto moment = sys_days(year{2026} / 1 / 2) + hours(10) + microseconds(999999);
  EXPECT_EQ(format_time(moment), "2026-01-02T10:00:00Z");
  // This moment is half a second before 1970, or -0.5 seconds. Cutting toward zero would give
  // 1970-01-01T00:00:00Z, so the cut has to go down to the earlier second.
  EXPECT_EQ(format_time(sys_days(year{1969} / 12 / 31) + hours(23) + minutes(59) + seconds(59) + milliseconds(500)),
            "1969-12-31T23:59:59Z");
}

TEST(ContractHeads, SameHeadAndReplay) {
  // The first argument of replay is the head being asked about and the second the current one.
  // With current at n 5, the same n is CURRENT or CHAIN_DIFFERS depending on the chain, n 4 is
  // THE_PAST and n 6 is UNKNOWN. A lower or higher n decides even when the chains are equal.
  Json current = make_head(5, std::string(64, 'a'));
  EXPECT_EQ(replay(make_head(5, std::string(64, 'a')), current), CURRENT);
  EXPECT_EQ(replay(make_head(5, std::string(64, 'b')), current), CHAIN_DIFFERS);
  EXPECT_EQ(replay(make_head(4, std::string(64, 'a')), current), THE_PAST);
  EXPECT_EQ(replay(make_head(6, std::string(64, 'a')), current), UNKNOWN);
  EXPECT_TRUE(same_head(current, make_head(5, std::string(64, 'a'))));
  EXPECT_FALSE(same_head(current, make_head(5, std::string(64, 'b'))));
}

TEST(ContractFields, ShortValuesAreCut) {
  // The quoted text would be 72 characters. The opening quote and 56 x's are kept and three dots
  // added, 60 characters in all, with no closing quote to show that it was cut.
  EXPECT_EQ(short_value(Json(std::string(70, 'x'))), "\"" + std::string(56, 'x') + "...");
  // Non-ASCII characters come out as escapes, so the messages stay plain ASCII.
  EXPECT_EQ(short_value(Json("\xc3\xa9")), "\"\\u00e9\"");
  EXPECT_EQ(short_value(JsonObject{}), "an object");
  EXPECT_EQ(display_key(""), "\"\"");
}

}  // namespace
}  // namespace witness::contract
