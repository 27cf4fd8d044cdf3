// The one place where the witness library and the seal library meet: every object the
// witness side makes and signs must be read, byte for byte, by the seal side's own
// reader and accepted by its own Ed25519 check, and a one-byte change must be refused by
// both. The two sides share no code, so this is what keeps them on one contract.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "seal/contract/canonical.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ed25519.h"
#include "seal/contract/strict_reader.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/keys/keys.h"

namespace {

namespace wc = witness::contract;

std::string_view as_text(const witness::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Made {
  std::string name;
  std::string bytes;                                   // the witness side's canonical bytes
  std::function<void(const seal::Json&)> seal_read;    // the seal side's reader of the kind
  std::function<void(const witness::Json&)> own_read;  // the witness side's reader
  witness::Bytes signer;                               // public key; empty for the unsigned head
};

class ContractCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto now = wc::parse_time("2026-05-06T07:08:09Z");
    const witness::Json head = wc::make_head(42, std::string(64, 'e'));
    const witness::Json empty_head = wc::make_head(0, wc::ZERO_CHAIN);
    const witness::Bytes owner_public = witness::public_bytes(owner_);
    const witness::Bytes witness_public = witness::public_bytes(witness_key_);
    auto seal_head = [](const seal::Json& v) { seal::read_head(v); };
    auto seal_pin = [](const seal::Json& v) { seal::read_signed_pin(v); };
    auto seal_receipt = [](const seal::Json& v) { seal::read_receipt(v); };
    auto seal_statement = [](const seal::Json& v) { seal::read_statement(v); };
    auto own_head = [](const witness::Json& v) { wc::read_head(v); };
    auto own_pin = [](const witness::Json& v) { wc::read_pin(v); };
    auto own_receipt = [](const witness::Json& v) { wc::read_receipt(v); };
    auto own_statement = [](const witness::Json& v) { wc::read_statement(v); };
    made_ = {
        {"head", wc::canonical(head), seal_head, own_head, {}},
        {"empty head", wc::canonical(empty_head), seal_head, own_head, {}},
        {"pin", wc::canonical(wc::make_pin(owner_, "pelorin-00112233aabbccdd", head, now)), seal_pin, own_pin,
         owner_public},
        {"pin with root", wc::canonical(wc::make_pin(owner_, "ops.team_1", head, now, std::string(64, '7'), 42)),
         seal_pin, own_pin, owner_public},
        {"pin of the empty ledger",
         wc::canonical(wc::make_pin(owner_, "a", empty_head, now, std::string(wc::ZERO_CHAIN), 0)), seal_pin, own_pin,
         owner_public},
        {"receipt",
         wc::canonical(wc::make_receipt(witness_key_, "pelorin-00112233aabbccdd", head, 9007199254740991,
                                        "2026-05-06T07:08:10Z")),
         seal_receipt, own_receipt, witness_public},
        {"witness statement", wc::canonical(wc::make_statement(witness_key_, "2024-02-29T23:59:59Z")), seal_statement,
         own_statement, witness_public},
    };
  }

  // Whether the seal side takes the bytes: strict read, the kind's reader, canonical
  // form, and for a signed object its signature under the expected key.
  static bool seal_takes(const Made& m, std::string_view bytes) {
    try {
      seal::Json value = seal::parse(bytes, "object");
      m.seal_read(value);
      if (!seal::is_canonical(value, bytes)) return false;
      return m.signer.empty() || seal::signature_ok(value, as_text(m.signer));
    } catch (const seal::ContractError&) {
      return false;
    }
  }

  // The same question put to the witness side.
  static bool witness_takes(const Made& m, std::string_view bytes) {
    try {
      witness::Json value = wc::parse(bytes, "object");
      m.own_read(value);
      if (!wc::is_canonical(value, bytes)) return false;
      return m.signer.empty() || wc::verify(value, m.signer, bytes);
    } catch (const wc::ContractError&) {
      return false;
    }
  }

  witness::PrivateKey owner_ = witness::generate();
  witness::PrivateKey witness_key_ = witness::generate();
  std::vector<Made> made_;
};

TEST_F(ContractCrossCheck, SealReadsEveryMadeObjectInTheSameBytesAndAcceptsItsSignature) {
  for (const Made& m : made_) {
    SCOPED_TRACE(m.name);
    seal::Json value = seal::parse(m.bytes, "object");
    ASSERT_NO_THROW(m.seal_read(value));
    EXPECT_EQ(seal::canonical_bytes(value), m.bytes);
    EXPECT_TRUE(seal::is_canonical(value, m.bytes));
    EXPECT_TRUE(seal_takes(m, m.bytes));
    EXPECT_TRUE(witness_takes(m, m.bytes));
    if (m.signer.empty()) continue;
    // The seal's own Ed25519 check over the seal's own signing bytes.
    seal::Json unsigned_value = value;
    unsigned_value.erase("sig");
    const std::string seal_signing = seal::canonical_bytes(unsigned_value);
    EXPECT_EQ(seal_signing, wc::signing_bytes(wc::parse(m.bytes)));
    const auto sig = witness::from_lower_hex(value.at("sig").get<std::string>());
    ASSERT_TRUE(sig.has_value());
    EXPECT_TRUE(seal::ed25519::verify(as_text(m.signer), seal_signing, as_text(*sig)));
    EXPECT_EQ(value.at("key_id").get<std::string>(), seal::key_id_of(as_text(m.signer)));
  }
}

TEST_F(ContractCrossCheck, EveryOneByteChangeOfASignedObjectIsRefusedByBoth) {
  for (const Made& m : made_) {
    if (m.signer.empty()) continue;
    SCOPED_TRACE(m.name);
    for (std::size_t i = 0; i < m.bytes.size(); ++i) {
      for (unsigned char flip : {0x01, 0x20}) {
        std::string changed = m.bytes;
        changed[i] = static_cast<char>(static_cast<unsigned char>(changed[i]) ^ flip);
        EXPECT_FALSE(seal_takes(m, changed)) << "byte " << i << " xor " << int(flip);
        EXPECT_FALSE(witness_takes(m, changed)) << "byte " << i << " xor " << int(flip);
      }
    }
    EXPECT_FALSE(seal_takes(m, m.bytes + "\n"));
    EXPECT_FALSE(witness_takes(m, m.bytes + "\n"));
  }
}

TEST(ContractCrossBytes, BothSidesWriteTheSameCanonicalBytes) {
  // Key order by UTF-16 units (U+1F600 before U+FB01), raw non-ASCII, the few escapes,
  // and the integer bounds.
  const char* inputs[] = {
      R"({ "b" : [true, false, {"z": 1, "a": -9007199254740991}], "a" : "x" })",
      "{\"\xef\xac\x81\":1,\"\xf0\x9f\x98\x80\":2,\"\xe2\x82\xac\":3,\"B\":4,\"ab\":5,\"a\":6}",
      R"(["\u00e9\u001f\t\n\"\\\/\u007f\u2028", 9007199254740991, 0, -1, "", {}, []])",
      R"({"\ud83d\ude00": "\ud83d\ude00"})",
  };
  for (const char* raw : inputs) {
    SCOPED_TRACE(raw);
    const std::string ours = wc::canonical(wc::parse(raw));
    EXPECT_EQ(seal::canonical_bytes(seal::parse(raw)), ours);
    EXPECT_TRUE(seal::is_canonical(seal::parse(ours), ours));
  }
  // Values neither side writes.
  for (const char* raw : {R"({"a":null})", R"([1.0])", R"([9007199254740992])", R"(["\ud800"])", R"([1e2])"}) {
    SCOPED_TRACE(raw);
    EXPECT_THROW((void)wc::canonical(wc::parse(raw)), wc::ContractError);
    EXPECT_THROW((void)seal::canonical_bytes(seal::parse(raw)), seal::ContractError);
  }
}

}  // namespace
