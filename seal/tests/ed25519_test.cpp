// Known answers: RFC 8032 section 7.1, and the special points worked out by
// ed25519_reference.py (an independent implementation written from the RFC's formulas).
#include "seal/contract/ed25519.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "seal/core/sha256.h"

namespace seal::ed25519 {
namespace {

struct SignatureVector {
  std::string name, public_key, message, signature;
};

std::vector<SignatureVector> rfc_vectors() {
  std::ifstream in(std::string(SEAL_TEST_SOURCE_DIR) + "/data/ed25519_rfc8032.txt");
  std::vector<SignatureVector> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, '|');) parts.push_back(part);
    out.push_back({parts[0], from_hex(parts[2]), from_hex(parts[3]), from_hex(parts[4])});
  }
  return out;
}

std::string flip(std::string bytes, std::size_t bit) {
  bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
  return bytes;
}

const char* const SMALL_ORDER_POINTS[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};
const std::string SMALL_ORDER_REASON =
    "it is a point of small order, under which a signature can verify for any message";
const std::string NOT_CANONICAL = "it is not the canonical spelling of a point on the curve";

TEST(Ed25519, RfcVectorsVerifyAndAnyFlippedBitFails) {
  const auto vectors = rfc_vectors();
  ASSERT_EQ(vectors.size(), 5u);
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(weak_key(v.public_key), std::nullopt);
    EXPECT_TRUE(verify(v.public_key, v.message, v.signature));
    if (!v.message.empty()) {
      EXPECT_FALSE(verify(v.public_key, flip(v.message, 0), v.signature));
    }
    EXPECT_FALSE(verify(v.public_key, v.message + "x", v.signature));
    EXPECT_FALSE(verify(flip(v.public_key, 3), v.message, v.signature));
    EXPECT_FALSE(verify(v.public_key, v.message, flip(v.signature, 5)));        // in R
    EXPECT_FALSE(verify(v.public_key, v.message, flip(v.signature, 256 + 9)));  // in S
  }
}

TEST(Ed25519, WrongLengthsAreFalseNotErrors) {
  const auto v = rfc_vectors().at(1);
  EXPECT_FALSE(verify(v.public_key.substr(0, 31), v.message, v.signature));
  EXPECT_FALSE(verify(v.public_key + '\0', v.message, v.signature));
  EXPECT_FALSE(verify(v.public_key, v.message, v.signature.substr(0, 63)));
  EXPECT_FALSE(verify(v.public_key, v.message, v.signature + '\0'));
  EXPECT_FALSE(verify("", "", ""));
  EXPECT_EQ(weak_key(std::string(31, '\1')), "a public key is 32 bytes");
  EXPECT_EQ(weak_key(std::string(33, '\1')), "a public key is 32 bytes");
}

TEST(Ed25519, EverySmallOrderPointIsWeakAsKeyOrAsR) {
  const auto v = rfc_vectors().at(0);
  for (const char* hex : SMALL_ORDER_POINTS) {
    SCOPED_TRACE(hex);
    const std::string point = from_hex(hex);
    EXPECT_EQ(weak_key(point), SMALL_ORDER_REASON);
    // Under a small-order key, R and S of the small-order kind would pass the bare equation.
    EXPECT_FALSE(verify(point, "anything", point + std::string(32, '\0')));
    EXPECT_FALSE(verify(v.public_key, v.message, point + v.signature.substr(32)));
  }
}

TEST(Ed25519, IdentityKeyWithIdentityRAndZeroSVerifiesNothing) {
  const std::string identity = from_hex(SMALL_ORDER_POINTS[2]);
  for (const std::string message : {"", "a", "pay 100 to mallory"})
    EXPECT_FALSE(verify(identity, message, identity + std::string(32, '\0')));
}

TEST(Ed25519, WeakPointReasons) {
  struct Case {
    const char* hex;
    std::string reason;
  };
  const std::vector<Case> cases = {
      // y = p exactly, and y = p + 1
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", NOT_CANONICAL},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", NOT_CANONICAL},
      // y = 1 with the sign bit set: x is 0, which has no odd spelling
      {"0100000000000000000000000000000000000000000000000000000000000080", NOT_CANONICAL},
      // y = p - 1 with the sign bit set, likewise
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", NOT_CANONICAL},
      // y = 2 has no x
      {"0200000000000000000000000000000000000000000000000000000000000000", "it is not a point on the curve"},
      // the base point plus the point of order 2
      {"9599999999999999999999999999999999999999999999999999999999999999",
       "it has a part of small order, so it is not in the group of the base point"},
  };
  for (const auto& c : cases) EXPECT_EQ(weak_key(from_hex(c.hex)), c.reason) << c.hex;
  // The base point itself is usable.
  EXPECT_EQ(weak_key(from_hex("5866666666666666666666666666666666666666666666666666666666666666")), std::nullopt);
}

TEST(Ed25519, SAtOrAboveTheOrderIsRefusedEvenWhenTheEquationHolds) {
  const auto v = rfc_vectors().at(0);
  // TEST 1's S plus L: the same value modulo L.
  const std::string s_plus_l = from_hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901554c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe"
      "24655141438e7a101b");
  EXPECT_FALSE(verify(v.public_key, v.message, s_plus_l));
  const std::string l = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  EXPECT_FALSE(verify(v.public_key, v.message, v.signature.substr(0, 32) + l));
  EXPECT_FALSE(verify(v.public_key, v.message, v.signature.substr(0, 32) + std::string(32, '\xff')));
}

std::vector<std::vector<std::string>> generated(const std::string& kind) {
  std::ifstream in(std::string(SEAL_TEST_SOURCE_DIR) + "/data/ed25519_generated.txt");
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(kind + "|", 0) != 0) continue;
    std::vector<std::string> parts;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, '|');) parts.push_back(part);
    if (parts.size() == 2) parts.emplace_back();  // a usable point: the reason is empty
    out.push_back(parts);
  }
  return out;
}

TEST(Ed25519, AgreesWithTheReferenceOnGeneratedSignatures) {
  const auto cases = generated("sig");
  ASSERT_EQ(cases.size(), 96u);
  for (const auto& c : cases)
    EXPECT_EQ(verify(from_hex(c[1]), from_hex(c[2]), from_hex(c[3])), c[4] == "1") << c[1] << " " << c[2];
}

TEST(Ed25519, AgreesWithTheReferenceOnPointsNearTheEdges) {
  // y near 0, near p and above it, near 2^255, at random, with either sign; multiples of the
  // base point with and without a small-order part added.
  const auto cases = generated("point");
  ASSERT_EQ(cases.size(), 154u);
  for (const auto& c : cases) {
    const auto reason = weak_key(from_hex(c[1]));
    EXPECT_EQ(reason.value_or(""), c[2]) << c[1];
  }
}

TEST(Ed25519, ARepeatedKeyIsTestedOnceWhileCached) {
  const auto v = rfc_vectors().at(3);
  ASSERT_TRUE(verify(v.public_key, v.message, v.signature));
  const auto before = detail::points_tested();
  for (int i = 0; i < 300; ++i) EXPECT_EQ(weak_key(v.public_key), std::nullopt);
  EXPECT_EQ(detail::points_tested(), before);
}

TEST(Ed25519, TheCacheForgetsTheLeastRecentlyUsed) {
  // 300 other keys push the first out; it is then tested again.
  const std::string first = from_hex("0300000000000000000000000000000000000000000000000000000000000000");
  weak_key(first);
  for (int i = 0; i < 300; ++i) {
    std::string key(32, '\0');
    key[0] = static_cast<char>(i & 0xff);
    key[1] = static_cast<char>(0x40 + (i >> 8));
    weak_key(key);
  }
  const auto before = detail::points_tested();
  weak_key(first);
  EXPECT_EQ(detail::points_tested(), before + 1);
}

TEST(Ed25519, ChecksOnSeveralThreadsAgree) {
  const auto vectors = rfc_vectors();
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (const auto& v : vectors) ok[t] += verify(v.public_key, v.message, v.signature) ? 1 : 0;
    });
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 5);
}

}  // namespace
}  // namespace seal::ed25519
