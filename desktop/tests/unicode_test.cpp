// Unicode, CRC-32 and the time forms against python3's answers (text_vectors.py).
#include "desktop/pelorin_desktop/text/unicode.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/crc32.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "text_vectors.h"

namespace desktop::testing {
namespace {

TEST(Unicode, NormalFormAndCaseFoldingAsPythonGivesThem) {
  // Each vector is a pair: the input, then python's answer.
  for (const auto& c : text_vectors().at("nfc")) {
    EXPECT_EQ(nfc(c.at(0).get<std::string>()), c.at(1).get<std::string>()) << c.at(0);
  }
  for (const auto& c : text_vectors().at("casefold")) {
    EXPECT_EQ(casefold(c.at(0).get<std::string>()), c.at(1).get<std::string>()) << c.at(0);
  }
}

TEST(Unicode, SharpSFoldsLikeTwoLettersAndADecomposedAccentStaysApart) {
  // Full case folding turns U+00DF into "ss", so both sides become "strasse" and the text may
  // grow. The literal is split before its last "e" because a \x escape takes every hex digit that
  // follows, and "e" is one.
  EXPECT_EQ(casefold("Stra\xc3\x9f"
                     "e"),
            casefold("STRASSE"));
  // Folding changes no normal form: a decomposed accent is not the composed one.
  EXPECT_NE(casefold("e\xcc\x81"), casefold("\xc3\xa9"));
  // The normal form does join the two code points, so a comparison that must ignore both case and
  // composition needs nfc as well as casefold.
  EXPECT_EQ(nfc("e\xcc\x81"), "\xc3\xa9");
  // Bytes that are not UTF-8 throw instead of passing through: 0xFF occurs in no UTF-8 text, and
  // C0 80 below is an overlong form of U+0000.
  EXPECT_THROW(casefold("\xff"), Error);
  EXPECT_THROW(nfc("a\xc0\x80"), Error);
}

TEST(Unicode, GeneralCategoriesAsPythonGivesThem) {
  // The first member is the code point as a number, the second its two-letter category.
  for (const auto& c : text_vectors().at("categories")) {
    EXPECT_EQ(general_category(c.at(0).get<char32_t>()), c.at(1).get<std::string>()) << c.at(0);
  }
}

TEST(Unicode, TheTextChecksWhiteSpaceSet) {
  // Both ends of each run are here: 09 to 0D, 1C to 1F and 2000 to 200A. The separators 1C to 1F
  // count because python's strip() takes them too.
  for (char32_t c : {0x09u, 0x0Du, 0x1Cu, 0x1Fu, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u, 0x2029u,
                     0x202Fu, 0x205Fu, 0x3000u}) {
    EXPECT_TRUE(is_text_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Near misses: 08 and 0E lie just outside the first run, 21 follows the blank and 200B follows
  // 200A. The zero-width characters and the byte order mark look empty but are not white space.
  for (char32_t c : {0x08u, 0x0Eu, 0x21u, 0x200Bu, 0x200Eu, 0x180Eu, 0xFEFFu, 0x2060u}) {
    EXPECT_FALSE(is_text_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

// As python's strip() takes white space off both ends; bytes that are not UTF-8 stay.
TEST(Unicode, StripTakesTheWhiteSpaceSetOffBothEnds) {
  // Only the ends are stripped; the blank between the letters stays.
  EXPECT_EQ(strip_space("\u3000 a b\u2028\n"), "a b");
  EXPECT_EQ(strip_space("\u0085x\u00a0"), "x");
  EXPECT_EQ(strip_space(" \t\r\n "), "");
  EXPECT_EQ(strip_space("\u200bx\u200b"), "\u200bx\u200b");
  // E3 80 is the start of U+3000 without its last byte. It must not be taken for white space,
  // though the plain blank after it goes.
  EXPECT_EQ(strip_space(" \xff x\xe3\x80 "), "\xff x\xe3\x80");
}

TEST(Unicode, DecodesOnlyUtf8) {
  // Sequences of one, two and four bytes, giving three code points.
  EXPECT_EQ(decode_utf8("a\xc3\xa9\xf0\x9f\x98\x80"), std::u32string(U"a\u00e9\U0001F600"));
  // In order: a lead byte with nothing after it, an overlong "/", the surrogate U+D800, U+110000
  // just past the last code point, a lone continuation byte, and a three-byte sequence cut after
  // two.
  for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xe2\x82"}) {
    EXPECT_FALSE(decode_utf8(bad).has_value()) << bad;
  }
}

TEST(Crc32, TheStandardOneOfZlib) {
  // These three answers stand in the code itself, so they hold even if the vectors are made anew.
  EXPECT_EQ(crc32("CLAUDE.md"), 0x68FD9680u);
  EXPECT_EQ(crc32("memory/INDEX.md"), 0x030420AAu);
  EXPECT_EQ(crc32("AGENTS.md"), 0x93ADEBDAu);
  for (const auto& c : text_vectors().at("crc32")) {
    EXPECT_EQ(crc32(c.at(0).get<std::string>()), c.at(1).get<std::uint32_t>()) << c.at(0);
  }
}

TEST(Times, EachFormWrittenAndReadBack) {
  for (const auto& c : text_vectors().at("times")) {
    const TimePoint at = TimePoint(std::chrono::seconds(c.at("seconds").get<std::int64_t>())) +
                         std::chrono::microseconds(c.at("micro").get<int>());
    // The seconds form and the local form drop the fraction, so they read back as this moment;
    // only the microsecond form gives back the full one.
    const TimePoint whole = TimePoint(std::chrono::seconds(c.at("seconds").get<std::int64_t>()));
    const std::string seconds_text = c.at("utc_seconds"), micro_text = c.at("utc_micro"), local = c.at("local");
    EXPECT_EQ(utc_seconds_text(at), seconds_text);
    EXPECT_EQ(utc_micro_text(at), micro_text);
    EXPECT_EQ(local_text(at, c.at("offset_seconds").get<int>()), local);
    EXPECT_EQ(parse_utc_seconds(seconds_text), whole);
    EXPECT_EQ(parse_utc_micro(micro_text), at);
    // The local form carries its own offset, so it reads back as the same moment whatever zone the
    // computer is in.
    EXPECT_EQ(parse_local(local), whole);
  }
  // The computer's own zone reads back as the same moment.
  const FixedClock clock(TimePoint(std::chrono::seconds(1765700000)));
  // The clock stands on a whole second; a fraction would be lost in the text and the two would
  // differ.
  EXPECT_EQ(parse_local(local_text(clock.now())), clock.now());
}

TEST(Times, ReadsOnlyTheExactForm) {
  // One fault each: a day that does not exist, hour 24, a blank for the T, a month of one digit,
  // no Z, text after the Z, and second 60.
  for (const char* bad : {"2025-02-30T00:00:00Z", "2025-01-01T24:00:00Z", "2025-01-01 00:00:00Z", "2025-1-01T00:00:00Z",
                          "2025-01-01T00:00:00", "2025-01-01T00:00:00Zx", "2025-01-01T00:00:60Z"}) {
    EXPECT_FALSE(parse_utc_seconds(bad).has_value()) << bad;
  }
  // The fraction must be there in full: five digits are refused, and so is none.
  EXPECT_FALSE(parse_utc_micro("2025-01-01T00:00:00.12345Z").has_value());
  EXPECT_FALSE(parse_utc_micro("2025-01-01T00:00:00Z").has_value());
  // The offset needs its sign and takes no colon, as in +0100.
  EXPECT_FALSE(parse_local("2025-01-01 00:00:00 0100").has_value());
  EXPECT_FALSE(parse_local("2025-01-01 00:00:00 +01:00").has_value());
  // Years a TimePoint cannot hold are not read rather than overflowing.
  for (const char* far : {"2626-12-14T09:00:03Z", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z"}) {
    EXPECT_FALSE(parse_utc_seconds(far).has_value()) << far;
  }
  EXPECT_FALSE(parse_utc_micro("9999-12-31T23:59:59.000000Z").has_value());
  EXPECT_FALSE(parse_local("9999-12-31 23:59:59 +0100").has_value());
  // A far year inside the range must still be read, so the limit cannot be drawn too close.
  EXPECT_TRUE(parse_utc_seconds("2200-01-01T00:00:00Z").has_value());
}

TEST(RandomText, HexDigitsFromTheSecureSource) {
  // A byte gives two hex digits, so 1 and 15 check that an odd count is not rounded to whole
  // bytes.
  for (std::size_t digits : {0u, 1u, 15u, 16u, 32u}) {
    const std::string text = random_hex(digits);
    EXPECT_EQ(text.size(), digits);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  }
  // Two draws of 32 digits are 128 bits each; they agree by chance once in 2^128, so this does not
  // fail at random.
  EXPECT_NE(random_hex(32), random_hex(32));
}

}  // namespace
}  // namespace desktop::testing
