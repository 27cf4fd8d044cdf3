/*
 * Checks the Ed25519 signing functions and the key id against published vectors, then against
 * spoiled input. One table of vectors feeds most of this: the first test signs and verifies every
 * entry, and later tests take one entry and change its bytes, its lengths or the key. Bad input is
 * answered in two ways. Verification returns false, while loading a seed or naming a public key of
 * the wrong length throws Refused.
 */
#include "witness/lib/keys/keys.h"

#include <gtest/gtest.h>

#include "witness/tests/test_hex.h"

namespace witness {
namespace {

using testing::hex;

// All fields but the name are hex text. Long values are split over adjacent literals, which the
// language joins, so no comma may slip in between the halves.
struct Rfc8032Vector {
  const char* name;
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1: TEST 1, 2, 3 and SHA(abc).
const Rfc8032Vector kVectors[] = {
    {"test1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd2"
     "5bf5f0595bbe24655141438e7a100b"},
    {"test2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c38"
     "7b2eaeb4302aeeb00d291612bb0c00"},
    {"test3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a"
     "7c15e9716ed28dc027beceea1ec40a"},
    {"sha_abc", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303d"
     "ca179c138ac17ad9bef1177331a704"},
};

TEST(Ed25519, Rfc8032VectorsSignAndVerify) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.name);
    Bytes seed = hex(v.seed);
    Bytes message = hex(v.message);
    PrivateKey key = private_from_bytes(seed);
    // The loaded key and the raw seed go through separate calls with the same expected result, so
    // neither form can drift from the other.
    EXPECT_EQ(to_hex(public_bytes(key)), v.public_key);
    EXPECT_EQ(to_hex(public_bytes(seed)), v.public_key);
    EXPECT_EQ(to_hex(sign(key, message)), v.signature);
    EXPECT_EQ(to_hex(sign(seed, message)), v.signature);
    // The private bytes are the 32-byte seed itself, not an expanded key.
    EXPECT_EQ(private_bytes(key), seed);
    EXPECT_TRUE(verify(hex(v.public_key), message, hex(v.signature)));
  }
}

TEST(Ed25519, AnyChangedByteFailsVerification) {
  const auto& v = kVectors[2];
  Bytes pub = hex(v.public_key), message = hex(v.message), sig = hex(v.signature);
  for (std::size_t i = 0; i < sig.size(); ++i) {
    Bytes bad = sig;
    // Flipping one bit per byte covers both halves of the 64-byte signature, the point R and the
    // scalar S.
    bad[i] ^= 0x01;
    EXPECT_FALSE(verify(pub, message, bad)) << "signature byte " << i;
  }
  Bytes other_message = message;
  // This needs a message with at least one byte, so the entry with the empty message would not do
  // here. The byte af becomes 2f.
  other_message[0] ^= 0x80;
  EXPECT_FALSE(verify(pub, other_message, sig));
  EXPECT_FALSE(verify(hex(kVectors[0].public_key), message, sig));
}

TEST(Ed25519, WrongLengthsAndUnloadableKeysGiveFalseWithoutThrowing) {
  const auto& v = kVectors[1];
  Bytes pub = hex(v.public_key), message = hex(v.message), sig = hex(v.signature);
  EXPECT_FALSE(verify(Bytes(pub.begin(), pub.end() - 1), message, sig));
  EXPECT_FALSE(verify(pub, message, Bytes(sig.begin(), sig.end() - 1)));
  Bytes longer_sig = sig;
  longer_sig.push_back(0);
  EXPECT_FALSE(verify(pub, message, longer_sig));
  EXPECT_FALSE(verify(Bytes{}, message, sig));
  // A y coordinate that is no point of the curve (y = 2 has no x).
  Bytes not_a_point(32, 0);
  // The y coordinate is stored little-endian, so setting byte 0 of 32 zero bytes gives y = 2 and
  // leaves the sign bit of x at 0.
  not_a_point[0] = 2;
  EXPECT_FALSE(verify(not_a_point, message, sig));
}

TEST(Ed25519, SeedOfAnotherLengthIsRefused) {
  // The lengths are nothing at all, one byte either side of 32, and 64, the size of a seed joined
  // to its public key.
  for (std::size_t len : {0u, 31u, 33u, 64u}) {
    Bytes seed(len, 7);
    try {
      (void)private_from_bytes(seed);
      FAIL() << "a seed of " << len << " bytes was taken";
    } catch (const Refused& e) {
      EXPECT_STREQ(e.what(), "private key seed must be exactly 32 bytes");
    }
    EXPECT_THROW((void)load_private(ByteView(seed)), Refused);
    EXPECT_THROW((void)public_bytes(ByteView(seed)), Refused);
  }
}

TEST(Ed25519, GeneratedKeysAreFreshAndRoundTripThroughTheirSeed) {
  PrivateKey a = generate();
  PrivateKey b = generate();
  EXPECT_NE(private_bytes(a), private_bytes(b));
  PrivateKey again = load_private(ByteView(private_bytes(a)));
  EXPECT_EQ(public_bytes(again), public_bytes(a));
  // An already loaded key is accepted here too, and the result must sign exactly as the original
  // does.
  PrivateKey copy = load_private(a);
  std::string message = "pin me";
  Bytes sig = sign(copy, message);
  EXPECT_EQ(sig, sign(a, message));  // deterministic
  EXPECT_TRUE(verify(public_bytes(a), message, sig));
  EXPECT_FALSE(verify(public_bytes(b), message, sig));
}

TEST(KeyId, IsSha256OfTheRawPublicKey) {
  // sha256 of the RFC 8032 TEST 1 public key, from python3's hashlib.
  EXPECT_EQ(key_id(hex(kVectors[0].public_key)), "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9");
  try {
    (void)key_id(Bytes(31, 0));
    FAIL();
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "a public key is exactly 32 bytes");
  }
}

}  // namespace
}  // namespace witness
