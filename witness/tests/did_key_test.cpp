/*
 * Checks the text form of a 32 byte public key in both directions, and the base 58 coding under
 * it. A table of fixed key and text pairs drives the round trip, so an error made alike in encoder
 * and decoder still shows. The refusal cases mostly vary the table's first entry and compare the
 * reason carried by Refused word for word, so rewording a message in the library breaks these
 * tests.
 */
#include "witness/lib/keys/did_key.h"

#include <gtest/gtest.h>

#include "witness/lib/core/refused.h"
#include "witness/tests/test_hex.h"

namespace witness {
namespace {

using testing::hex;

// Turns both outcomes into text, so one comparison covers them. An exception other than Refused is
// not caught and fails the test.
std::string did_refusal(std::string_view did) {
  try {
    (void)public_from_did(did);
  } catch (const Refused& e) {
    return e.what();
  }
  return "accepted";
}

// Worked out with python3 (big-integer base 58 over 0xed 0x01 and the key).
const struct {
  const char* key;
  const char* did;
} kKnown[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "did:key:z6MkeTG3bFFSLYVU7VqhgZxqr6YzpaGrQtFMh1uvqGy1vDnP"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "did:key:z6MkwgaR63138bEEgad7uk993KMX54vBA6KTB4sFhCPnSB2e"},
};

TEST(DidKey, KnownKeysHaveTheirOneSpelling) {
  for (const auto& k : kKnown) {
    std::string did = did_from_public(hex(k.key));
    EXPECT_EQ(did, k.did);
    // 9 characters of "did:key:z" and 47 base 58 digits.
    EXPECT_EQ(did.size(), 56u);
    EXPECT_TRUE(did.starts_with("did:key:z6Mk"));
    EXPECT_EQ(public_from_did(k.did), hex(k.key));
  }
}

TEST(DidKey, KeyOfAnotherLengthIsRefused) {
  EXPECT_THROW((void)did_from_public(Bytes(31, 1)), Refused);
  try {
    (void)did_from_public(Bytes(33, 1));
    FAIL();
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "public key must be exactly 32 bytes");
  }
}

TEST(DidKey, RefusesEveryOtherSpelling) {
  std::string good = kKnown[0].did;
  // Cuts off the 9 characters of "did:key:z" and keeps the 47 digits, so cases can put another
  // prefix before a valid rest.
  std::string b58 = good.substr(9);
  struct Case {
    std::string did;
    const char* reason;
  } cases[] = {
      {"did:key:Z" + b58, "does not start with \"did:key:z\""},
      {"DID:key:z" + b58, "does not start with \"did:key:z\""},
      {" " + good, "does not start with \"did:key:z\""},
      {"did:key:z", "has no key after the prefix"},
      {"did:key:z" + std::string(65, '2'), "is too long for a 32 byte key"},
      {"did:key:z6Mk0wupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw", "holds a character outside the base58 alphabet"},
      {good + "l", "holds a character outside the base58 alphabet"},
      {good + " ", "holds a character outside the base58 alphabet"},
      // A leading "1" is a leading zero byte, so the prefix bytes are not first.
      {"did:key:z1" + b58, "does not carry the 32 byte signing key prefix 0xed 0x01"},
      // 0xec 0x01 and 32 zero bytes: an X25519 key's prefix.
      {"did:key:z6LSbgBAXJos6Tik6PNmXeWxKbDUr9Y7hcB9syigVTeXiNmm",
       "does not carry the 32 byte signing key prefix 0xed 0x01"},
      // 0xed 0x01 followed by 33 and by 31 zero bytes.
      {"did:key:zQebeJuQS9tiqFzefgHxZeVUbhWECyry6RCNKd2cc5UF3uRJ7", "does not hold exactly 32 key bytes"},
      {"did:key:z2DQUyFHStG42FqbEhyM6LhkEqqV45NGGqKCwNxVWWu7Yzj", "does not hold exactly 32 key bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(did_refusal(c.did), c.reason) << c.did;
  // The control: the text the cases were built from passes, so the spoiling is what gets them
  // refused.
  EXPECT_EQ(did_refusal(good), "accepted");
}

TEST(Base58, LeadingZerosAndEmptyInput) {
  // python3: "1" per leading zero byte, then the big-endian number in base 58.
  EXPECT_EQ(b58encode(Bytes{0, 0, 1, 2}), "115T");
  EXPECT_EQ(b58encode(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}), "StV1DL6CwTryKyV");
  EXPECT_EQ(b58encode(Bytes{}), "");
  EXPECT_EQ(b58decode("115T"), (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(b58decode(""), Bytes{});
  EXPECT_EQ(b58decode("111"), (Bytes{0, 0, 0}));
  // Base 58 leaves out capital O and I, along with 0 and small l.
  EXPECT_THROW((void)b58decode("O"), Refused);
  EXPECT_THROW((void)b58decode("I"), Refused);
}

}  // namespace
}  // namespace witness
