// CRC-32 as zip archives carry it; known answers from python3's zlib.crc32, the bytes given
// whole and in uneven pieces (across the eight bytes taken at a time).
#include "seal/core/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace seal {
namespace {

TEST(Crc32, KnownAnswersWholeAndInPieces) {
  std::string cycled;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 256; ++i) cycled.push_back(static_cast<char>(i));
  cycled += "xyz";
  const struct {
    std::string bytes;
    std::uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},          {"a", 0xe8b7be43u},
      {"123456789", 0xcbf43926u}, {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
      {cycled, 0x43906281u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(crc32_of(c.bytes), c.crc);
    for (std::size_t step : {1u, 3u, 7u, 9u, 64u}) {
      Crc32 pieces;
      for (std::size_t at = 0; at < c.bytes.size(); at += step)
        pieces.update(std::string_view(c.bytes).substr(at, step));
      EXPECT_EQ(pieces.value(), c.crc) << "in pieces of " << step;
    }
  }
}

}  // namespace
}  // namespace seal
