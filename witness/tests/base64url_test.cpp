/*
 * Checks the unpadded base64url codec in both directions and holds it to one spelling for each
 * byte string. Known pairs are encoded and decoded, and texts that a looser decoder would take
 * must be refused with an exact reason.
 */
#include "witness/lib/core/base64url.h"

#include <gtest/gtest.h>

#include "witness/lib/core/refused.h"
#include "witness/tests/test_hex.h"

namespace witness {
namespace {

// Returns "accepted" when nothing is thrown, so a text wrongly let through shows up as a plain
// mismatch.
std::string refusal_of(std::string_view text) {
  try {
    (void)b64u_decode(text);
  } catch (const Refused& e) {
    return e.what();
  }
  return "accepted";
}

TEST(Base64Url, KnownAnswersRoundTrip) {
  // From python3's base64.urlsafe_b64encode with the padding stripped.
  struct Case {
    Bytes bytes;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{0x00}, "AA"},
      {{0xfb, 0xff}, "-_8"},
      {{0xfb, 0xff, 0xfe}, "-__-"},
      {Bytes{'f', 'o', 'o', 'b'}, "Zm9vYg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b64u_encode(c.bytes), c.text);
    EXPECT_EQ(b64u_decode(c.text), c.bytes) << c.text;
  }
  Bytes sixty_four(64);
  for (int i = 0; i < 64; ++i) sixty_four[i] = static_cast<std::uint8_t>(i);
  std::string text = b64u_encode(sixty_four);
  EXPECT_EQ(text, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-Pw");
  // 64 bytes are 21 groups of three, which make 84 characters, and one byte over, which makes 2
  // more.
  EXPECT_EQ(text.size(), 86u);
  EXPECT_EQ(b64u_decode(text), sixty_four);
}

TEST(Base64Url, RefusesEverySecondSpelling) {
  // One character over a group of four holds 6 bits, too few for a byte. "AB" holds 12 bits for
  // one byte, and B, value 1, sets the lowest of the 4 spare ones; in "AAB" it sets one of 2.
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"AA==", "holds a character outside the base64url alphabet"},
      {"AA=", "holds a character outside the base64url alphabet"},
      {"A+", "holds a character outside the base64url alphabet"},
      {"A/", "holds a character outside the base64url alphabet"},
      {"AA AA", "holds a character outside the base64url alphabet"},
      {"AA\n", "holds a character outside the base64url alphabet"},
      {"A\xc3\xa9", "holds a character outside the base64url alphabet"},
      {"A", "has an impossible length"},
      {"AAAAA", "has an impossible length"},
      {"AB", "is not the canonical spelling, unused bits are set"},
      {"AAB", "is not the canonical spelling, unused bits are set"},
      {"-_9", "is not the canonical spelling, unused bits are set"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of(c.text), c.reason) << c.text;
}

TEST(Base64Url, SignatureLengthTextWithSpareBitsSetIsRefused) {
  Bytes sig(64, 0xff);
  std::string text = b64u_encode(sig);
  ASSERT_EQ(text.size(), 86u);
  // The last byte ff splits into 111111, "_", and 11 followed by four zero bits, value 48, which
  // is "w".
  EXPECT_EQ(b64u_decode(text), sig);
  // The last character carries two data bits and four spare bits; "_" sets the spare ones.
  ASSERT_EQ(text.back(), 'w');
  text.back() = '_';
  EXPECT_EQ(refusal_of(text), "is not the canonical spelling, unused bits are set");
}

}  // namespace
}  // namespace witness
