// Signed objects and row digests below were worked out by contract_vectors.py, which signs
// with its own independent Ed25519 (RFC 8032 TEST 1's key) and hashes with Python's hashlib.
#include "seal/contract/contract_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/contract/ledger_head.h"
#include "seal/contract/strict_reader.h"
#include "seal/core/sha256.h"
#include "seal/tests/contract_refusal.h"

namespace seal {
namespace {

// Held as the 32 raw bytes, the form signature_ok and key_id_of take; the objects below carry the
// same key or its id as hex text.
const std::string PUBLIC_KEY = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string KEY_ID = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";
// The text is in canonical form, with sorted keys and no spaces, and the signature depends on the
// values, so changing any character here means signing again.
const std::string STATEMENT =
    R"({"key_id":"21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9","kind":"witness_statement",)"
    R"("public_key":"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a","sig":"72867b65b8a3b975728a6cc1)"
    R"(b30604ee9d7ca7d9f23ac879f746b63458353226422741fb6153ebed8fc700db7905ba6b56115bc5c1694c20584cc08bcb3e5307",)"
    R"("started_at":"2026-01-01T00:00:00Z","v":1})";
// Its head has n 3 and the full digest of ROW_2 as chain: the head of a ledger whose last row has
// seq 2.
const std::string RECEIPT =
    R"({"head":{"chain":"8581fd1a16ed13b32641aee3589d05f7bae85c2ee7120d14adfbc62599ce6de5","kind":"head","n":3,"v":1},)"
    R"("key_id":"21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9","kind":"receipt","namespace":"ops",)"
    R"("received_at":"2026-10-17T09:00:05Z","sig":"6bfe27adb92b5ecdff12dbca5b0421c43fd7b1b20fe3a3df3266227fa71cf4014b27)"
    R"(b7b201459da4926f2daba15ee9519f28ea09c3d15e5083e9c3d390dd3d04","v":1,"witness_seq":7})";
// The tab stays a two character JSON escape inside the raw string while the emoji stands as plain
// UTF-8. Both must survive parsing and writing again for the digest to come out the same.
const std::string ROW_2 =
    R"({"chain":"8581fd1a16ed13b32641aee3589d05f7","corrects":"2601c1e5e4317a1f38122d66b3ac16e2","kind":"correction",)"
    R"("path":"a.md","prev":"84ecea01897bc7fbf0136201d83d09b5","reason":"fix\ttab 😀","seq":2,)"
    R"("sha256":"abababababababababababababababababababababababababababababababab","size":2,)"
    R"("ts":"2026-10-17T09:00:02.000000Z"})";
// The first 32 of these 64 characters are the "chain" stored in ROW_2; a head carries all 64.
const std::string ROW_2_DIGEST = "8581fd1a16ed13b32641aee3589d05f7bae85c2ee7120d14adfbc62599ce6de5";
// Right in form only, for fields where a test needs 64 hex characters and not a true digest.
const std::string HEX64 = std::string(64, 'a');

using testing::refusal;

// The object is taken by value, so the caller's stays as it was and calls can be nested to build
// several faults. The path is a JSON pointer: "/head/n" reaches inside the head, and a key that is
// not there yet is added.
Json with(Json object, const std::string& path, const Json& value) {
  object[Json::json_pointer(path)] = value;
  return object;
}
Json without(Json object, const std::string& key) {
  object.erase(key);
  return object;
}

TEST(ContractHead, ReadAndMake) {
  EXPECT_EQ(
      canonical_bytes(make_head(0, ZERO_CHAIN)),
      R"({"chain":"0000000000000000000000000000000000000000000000000000000000000000","kind":"head","n":0,"v":1})");
  EXPECT_NO_THROW(make_head(1, ZERO_CHAIN));  // reads; check_head_at fails it against a row
  struct Case {
    Json head;
    std::string field, reason;
  };
  // Each case below changes one thing in this valid head. With n set to 0 the chain of 64 a's
  // becomes the fault, since an empty ledger has only the all zero chain.
  const Json good = make_head(6, HEX64);
  const std::vector<Case> cases = {
      {with(good, "/n", 0), "head.chain", "must be 64 zeros for the empty ledger, n 0"},
      {with(good, "/n", -1), "head.n", "must be an integer from 0 to 9007199254740991"},
      {with(good, "/n", true), "head.n", "must be an integer, got a boolean"},
      {with(good, "/n", 1.0), "head.n", "must be an integer, got a number with a fraction or exponent"},
      {with(good, "/chain", std::string(64, 'A')), "head.chain", "must be exactly 64 lower case hex characters"},
      {with(good, "/extra", 1), "head.extra", "is not a field of a head; an unknown field is refused"},
      {without(good, "kind"), "head.kind", "the field is missing; every traveling object names its kind"},
      {Json::array(), "head", "must be a JSON object, got an array"},
  };
  for (const auto& c : cases) {
    const auto e = refusal([&] { read_head(c.head); });
    EXPECT_EQ(e.field(), c.field) << c.head.dump();
    EXPECT_EQ(e.reason(), c.reason) << c.head.dump();
  }
  // Making a head applies the same checks as reading one, so a malformed chain is refused at once.
  EXPECT_EQ(refusal([] { make_head(3, "xyz"); }).field(), "head.chain");
}

TEST(ContractReceipt, ReadsAndRefusesInOrder) {
  const Json receipt = parse(RECEIPT, "receipt");
  EXPECT_TRUE(is_canonical(receipt, RECEIPT));
  // Reading returns the object unchanged and judges form alone, since no key is passed in; whether
  // the signature holds is asked separately through signature_ok.
  EXPECT_EQ(read_receipt(receipt), receipt);
  EXPECT_TRUE(signature_ok(receipt, PUBLIC_KEY));
  struct Case {
    Json object;
    std::string field, reason;
  };
  const std::vector<Case> cases = {
      {with(receipt, "/note", "x"), "note", "is not a field of a receipt; an unknown field is refused"},
      {with(receipt, "/witness_seq", 0), "witness_seq", "must be an integer from 1 to 9007199254740991"},
      {with(receipt, "/head/n", "3"), "head.n", "must be an integer, got text"},
      {with(receipt, "/head", "x"), "head", "must be a JSON object, got text"},
      {with(receipt, "/namespace", "Ops"), "namespace",
       "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter or digit"},
      {with(receipt, "/received_at", "2026-10-17T09:00:05.1Z"), "received_at",
       "must be exactly YYYY-MM-DDTHH:MM:SSZ, a real UTC time in whole seconds"},
      {with(receipt, "/sig", "AB"), "sig", "must be exactly 128 lower case hex characters, a 64 byte signature"},
      // Order: the head's fault is found before a later field's.
      {with(with(receipt, "/head/n", -1), "/sig", "x"), "head.n", "must be an integer from 0 to 9007199254740991"},
      {without(receipt, "received_at"), "received_at", "the field is missing"},
  };
  for (const auto& c : cases) {
    const auto e = refusal([&] { read_receipt(c.object); });
    EXPECT_EQ(e.field(), c.field) << c.object.dump();
    EXPECT_EQ(e.reason(), c.reason) << c.object.dump();
  }
}

TEST(ContractSignedPin, RootTravelsWithRootN) {
  // The key id and signature are only well formed, and the pin still reads: read_signed_pin does
  // not verify the signature.
  const Json pin = {
      {"head", make_head(6, HEX64)}, {"issued_at", "2026-10-17T09:00:00Z"}, {"key_id", HEX64}, {"kind", "pin"},
      {"namespace", "ops"},          {"sig", std::string(128, 'b')},        {"v", 1}};
  EXPECT_NO_THROW(read_signed_pin(pin));
  // The root must be for the same ledger size as the head, here 6 and 6; the case below with 5 is
  // refused.
  EXPECT_NO_THROW(read_signed_pin(with(with(pin, "/root", HEX64), "/root_n", 6)));
  const std::string together = "the field is missing; root and root_n travel together";
  struct Case {
    Json object;
    std::string field, reason;
  };
  // When one of the pair is missing, the refusal names the absent one: root alone is reported as
  // root_n, and root_n alone as root.
  const std::vector<Case> cases = {
      {with(pin, "/root", HEX64), "root_n", together},
      {with(pin, "/root_n", 6), "root", together},
      {with(with(pin, "/root", HEX64), "/root_n", 5), "root_n", "must equal the head's n"},
      {with(with(pin, "/root", "x"), "/root_n", 6), "root", "must be exactly 64 lower case hex characters"},
      {without(pin, "sig"), "sig", "the field is missing"},
      {with(pin, "/sig", 5), "sig", "must be exactly 128 lower case hex characters, a 64 byte signature"},
  };
  for (const auto& c : cases) {
    const auto e = refusal([&] { read_signed_pin(c.object); });
    EXPECT_EQ(e.field(), c.field) << c.object.dump();
    EXPECT_EQ(e.reason(), c.reason) << c.object.dump();
  }
}

TEST(ContractStatement, KeySignatureAndWeakKeys) {
  const Json statement = parse(STATEMENT, "statement");
  EXPECT_TRUE(is_canonical(statement, STATEMENT));
  // Unlike a receipt or a pin, a statement carries its own public key, so reading it also verifies
  // its signature.
  EXPECT_EQ(read_statement(statement), statement);
  EXPECT_EQ(key_id_of(PUBLIC_KEY), KEY_ID);

  // One second later is still a valid time, so the form checks pass and only the signature can
  // fail.
  EXPECT_EQ(refusal([&] { read_statement(with(statement, "/started_at", "2026-01-01T00:00:01Z")); }).field(), "sig");
  EXPECT_EQ(refusal([&] { read_statement(with(statement, "/started_at", "2026-01-01T00:00:01Z")); }).reason(),
            "does not verify under public_key");
  // key_id is judged before the sig text and the time.
  const auto e =
      refusal([&] { read_statement(with(with(with(statement, "/key_id", HEX64), "/sig", "x"), "/started_at", "x")); });
  EXPECT_EQ(e.field(), "key_id");
  EXPECT_EQ(e.reason(), "is not the SHA-256 of public_key");
  // The key_id no longer fits this key either, yet the key's length is what gets reported:
  // public_key is judged before key_id.
  EXPECT_EQ(refusal([&] { read_statement(with(statement, "/public_key", "abcd")); }).reason(),
            "must be exactly 64 lower case hex characters, a 32 byte key");

  // The identity point as the key: refused as weak even with a wrong signature.
  const std::string identity = "01" + std::string(62, '0');
  // The key_id is worked out again for the new key. Otherwise the reader would stop at "is not the
  // SHA-256 of public_key" and never show how it treats the point.
  const Json weak = with(with(statement, "/public_key", identity), "/key_id", sha256_hex(from_hex(identity)));
  // Caught by its own type, so a plain refusal with the same field would not satisfy the test.
  try {
    read_statement(weak);
    ADD_FAILURE() << "weak key read";
  } catch (const WeakKey& w) {
    EXPECT_EQ(w.field(), "public_key");
    EXPECT_EQ(w.reason(),
              "is a weak key: it is a point of small order, under which a signature can verify for any message; no "
              "signature under it is evidence");
  }
}

// Whatever is wrong with the object, its fields or the key, signature_ok answers false and does
// not throw, so a caller can ask without reading the object first.
TEST(ContractSignature, FalseNeverAnError) {
  const Json receipt = parse(RECEIPT, "receipt");
  std::string sig = receipt["sig"];
  // Upper case hex stands for the same signature bytes but is refused below, as the text form has
  // to be exact. The cast to unsigned char is needed because toupper is undefined for negative
  // values other than EOF.
  for (auto& c : sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other_key = from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  EXPECT_FALSE(signature_ok(receipt, other_key));
  // Here the key_id does belong to the key given, so agreement between the two is not enough to
  // pass.
  EXPECT_FALSE(signature_ok(with(receipt, "/key_id", key_id_of(other_key)), other_key));
  EXPECT_FALSE(signature_ok(with(receipt, "/sig", sig), PUBLIC_KEY));
  // An added field counts even when its value is null.
  EXPECT_FALSE(signature_ok(with(receipt, "/extra", nullptr), PUBLIC_KEY));
  EXPECT_FALSE(signature_ok(with(receipt, "/witness_seq", 8), PUBLIC_KEY));
  EXPECT_FALSE(signature_ok(without(receipt, "sig"), PUBLIC_KEY));
  EXPECT_FALSE(signature_ok(Json::array(), PUBLIC_KEY));
  // A key that is not 32 bytes long gives false as well.
  EXPECT_FALSE(signature_ok(receipt, "short"));
}

TEST(ContractIndexes, ExportAndBundle) {
  const Json index = {{"key_id", HEX64}, {"kind", "witness_export"}, {"namespaces", Json::object()}, {"v", 2}};
  EXPECT_NO_THROW(read_export_index(index));
  // The content of latest_fold is not judged at this level: an array of mixed values passes.
  EXPECT_NO_THROW(read_export_index(with(index, "/latest_fold", Json::array({1, "x"}))));
  EXPECT_EQ(refusal([&] { read_export_index(with(index, "/v", 1)); }).reason(), "must be the integer 2");
  EXPECT_EQ(refusal([&] { read_export_index(with(index, "/namespaces", Json::array())); }).reason(),
            "must be an object");

  const Json bundle = {{"head", make_head(6, HEX64)},
                       {"kind", "bundle_index"},
                       {"namespace", "ops"},
                       {"root", HEX64},
                       {"root_n", 6},
                       {"v", 1}};
  // A bundle index may carry fields unknown to the reader, while a head, receipt or pin may not.
  EXPECT_NO_THROW(read_bundle_index(with(bundle, "/extra", 1)));
  EXPECT_NO_THROW(read_bundle_index(with(bundle, "/witness_key_id", HEX64)));
  // The text "6" gets the same reason as a wrong number: root_n is compared with the head's n,
  // which is an integer, so a value of another type is simply not equal.
  const auto e = refusal([&] { read_bundle_index(with(bundle, "/root_n", "6")); });
  EXPECT_EQ(e.field(), "root_n");
  EXPECT_EQ(e.reason(), "must equal the head's n");
  // An optional field is still checked once it is there.
  EXPECT_EQ(refusal([&] { read_bundle_index(with(bundle, "/witness_key_id", "x")); }).field(), "witness_key_id");
  EXPECT_EQ(refusal([&] { read_bundle_index(without(bundle, "root")); }).field(), "root");
}

TEST(LedgerHead, RowDigestAndHeadAfter) {
  const Json row = parse(ROW_2, "row");
  EXPECT_EQ(row_digest(row), ROW_2_DIGEST);
  EXPECT_EQ(canonical_bytes(head_after(3, row)), R"({"chain":")" + ROW_2_DIGEST + R"(","kind":"head","n":3,"v":1})");
  // With n 0 there is no last row, so the row argument is ignored, even when it is no row at all.
  EXPECT_EQ(head_after(0, std::nullopt), make_head(0, ZERO_CHAIN));
  EXPECT_EQ(head_after(0, Json("anything")), make_head(0, ZERO_CHAIN));

  // The last row of a ledger with n rows is row n - 1, hence "row 2" for n 3. Its stored chain is
  // compared with the start of the digest worked out from its content, so a changed chain shows
  // up.
  const auto e = refusal([&] { head_after(3, with(row, "/chain", "0123456789abcdef0123456789abcdef")); });
  EXPECT_EQ(e.field(), "row.chain");
  EXPECT_EQ(e.reason(), "row 2's chain is not the first 32 characters of its own digest");
  EXPECT_EQ(refusal([&] { row_digest(Json::array()); }).reason(), "is not a readable row");
  // An unreadable line comes as null; a real row that only looks like one is judged as a row.
  EXPECT_EQ(refusal([&] { row_digest(Json()); }).reason(), "is not a readable row");
  EXPECT_EQ(refusal([&] { row_digest(Json{{"_unreadable", "{oops"}}); }).field(), "row.prev");
  EXPECT_EQ(refusal([&] { row_digest(with(row, "/prev", 5)); }).field(), "row.prev");
  // These three bytes encode the lone surrogate U+D800, which is not valid UTF-8, so the row has
  // no fixed form to hash.
  EXPECT_EQ(refusal([&] { row_digest(with(row, "/reason", "\xED\xA0\x80")); }).reason(),
            "cannot be written in the store's fixed form");
}

// Differences come back as a pair of field and explanation instead of being thrown, and nullopt
// means the head fits the row. The stored 32 characters are compared first, and the full digest is
// recomputed after that.
TEST(LedgerHead, CheckHeadAtARow) {
  const Json row = parse(ROW_2, "row");
  const Json head = make_head(3, ROW_2_DIGEST);
  EXPECT_EQ(check_head_at(head, row), std::nullopt);
  EXPECT_EQ(check_head_at(make_head(0, ZERO_CHAIN), std::nullopt), std::nullopt);

  using Fault = std::pair<std::string, std::string>;
  const std::string first = ROW_2_DIGEST.substr(0, 32);
  // The row number in the message comes from the head, n - 1 = 0, whatever seq the given row
  // carries.
  EXPECT_EQ(check_head_at(make_head(1, ZERO_CHAIN), row),
            Fault("chain", "its first 32 characters, " + std::string(32, '0') +
                               ", are not row 0's chain 8581fd1a16ed13b32641aee3589d05f7"));
  EXPECT_EQ(check_head_at(head, std::nullopt), Fault("chain", "row 2 is not a readable row"));
  EXPECT_EQ(check_head_at(head, without(row, "chain")),
            Fault("chain", "its first 32 characters, " + first + ", are not row 2's chain (absent)"));
  // Same first half, another second half: it does not recompute.
  const Json forged = make_head(3, first + std::string(32, 'f'));
  EXPECT_EQ(check_head_at(forged, row),
            Fault("chain", "it does not recompute from row 2, which gives " + ROW_2_DIGEST));
  // The stored chain still matches the head's first half, so the check goes on to recompute the
  // digest and fails there on prev.
  EXPECT_EQ(check_head_at(head, with(row, "/prev", 1)),
            Fault("chain", "row 2: is not text, so the row has no chain digest"));
}

// The first head is the one presented and the second is the current one. The chain matters only
// when both n are equal: 5 against 7 is the past even with the same chain, and 7 against 5 is
// unknown because it lies beyond the current head.
TEST(LedgerHead, ReplayTable) {
  const Json current = make_head(7, HEX64);
  EXPECT_STREQ(replay(make_head(7, HEX64), current), "current: may proceed");
  EXPECT_STREQ(replay(make_head(7, std::string(64, 'b')), current),
               "n equal, chain differs: REFUSE, field chain (the ledger was rewritten)");
  EXPECT_STREQ(replay(make_head(5, HEX64), current), "the past: REFUSE as permission, keep as evidence");
  EXPECT_STREQ(replay(make_head(7, HEX64), make_head(5, HEX64)), "unknown: REFUSE");
  EXPECT_TRUE(same_head(make_head(7, HEX64), current));
  EXPECT_FALSE(same_head(make_head(6, HEX64), current));
  // Something that is not a head compares as different and raises no refusal.
  EXPECT_FALSE(same_head(Json::array(), current));
}

}  // namespace
}  // namespace seal
