#include "seal/core/sha256.h"

#include <gtest/gtest.h>

#include "seal/core/sha256_plain.h"
#include "seal/core/sha512.h"

namespace seal {
namespace {

// Known answers from FIPS 180-2 and python3's hashlib.
TEST(Sha256, KnownAnswers) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update("a").update("bc");
  EXPECT_EQ(to_hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The hasher starts again after finish.
  EXPECT_EQ(to_hex(h.update("").finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Messages across block boundaries, fed whole and in uneven pieces, through the processor's
// extensions where it has them and through the plain code; answers from python3's hashlib.
TEST(Sha256, LongMessagesInPiecesAndBothCodes) {
  std::string bytes_0_to_255;
  for (int i = 0; i < 256; ++i) bytes_0_to_255.push_back(static_cast<char>(i));
  const struct {
    std::string message;
    const char* hex;
  } cases[] = {
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {bytes_0_to_255 + bytes_0_to_255 + bytes_0_to_255,
       "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    EXPECT_EQ(sha256_hex(c.message), c.hex);
    EXPECT_EQ(to_hex(sha256_plain(c.message)), c.hex);
    Sha256 pieces;
    for (std::size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 3 % 97 + 1)
      pieces.update(std::string_view(c.message).substr(at, step));
    EXPECT_EQ(to_hex(pieces.finish()), c.hex);
  }
  // Every length around the padding's edges (55, 56, 63, 64 bytes and on) the same both ways.
  std::string message;
  for (int n = 0; n < 300; ++n, message.push_back(static_cast<char>(n * 7 + 1)))
    ASSERT_EQ(sha256(message), sha256_plain(message)) << n << " bytes";
}

TEST(Sha256, CopyCarriesTheRunningState) {
  Sha256 running;
  running.update("a");
  Sha256 copy(running);
  running.update("bc");
  EXPECT_EQ(to_hex(copy.finish()), sha256_hex("a"));
  EXPECT_EQ(to_hex(running.finish()), sha256_hex("abc"));
  Sha256 assigned;
  assigned.update("zzz");
  running.update("ab");
  assigned = running;
  EXPECT_EQ(to_hex(assigned.update("c").finish()), sha256_hex("abc"));
}

// Known answers from python3's hashlib: one block, the padding's edges (111 bytes leave room
// for the length in the same block, 112 do not), several blocks, and pieces joined.
TEST(Sha512, KnownAnswers) {
  const struct {
    std::string message;
    const char* hex;
  } cases[] = {
      {"abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e2"
       "a9ac94fa54ca49f"},
      {std::string(111, 'a'),
       "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0eb"
       "7b"
       "2b4d60fc6b566a2"},
      {std::string(112, 'a'),
       "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130"
       "a4"
       "07c8830604b70ca"},
      {std::string(1000, 'x'),
       "ae13575c5d98bfa689617bb19f0f55efdd52b39397fd620bcd1fbc03fda979e6b69bfba24698176eafe766d31c48b70273b031980643230"
       "82"
       "e04cc4eb9126310"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    const Digest512 whole = sha512_of({c.message});
    EXPECT_EQ(to_hex(whole.data(), whole.size()), c.hex);
    const std::string_view m(c.message);
    const Digest512 joined = sha512_of({m.substr(0, 1), m.substr(1, m.size() / 2), m.substr(1 + m.size() / 2)});
    EXPECT_EQ(to_hex(joined.data(), joined.size()), c.hex);
  }
}

TEST(Hex, RoundTripAndRefusals) {
  EXPECT_EQ(from_hex("00ff10"), std::string("\x00\xff\x10", 3));
  EXPECT_THROW(from_hex("abc"), std::invalid_argument);
  EXPECT_THROW(from_hex("zz"), std::invalid_argument);
  EXPECT_TRUE(is_lower_hex("0a", 2));
  EXPECT_FALSE(is_lower_hex("0A", 2));
  EXPECT_FALSE(is_lower_hex("0a", 3));
}

}  // namespace
}  // namespace seal
