/*
 * Runs byte strings through the two UTF-8 readers, next_code_point and next_scalar_value, and
 * compares every step with an expected list. A shared walk function calls a reader until the text
 * is used up and records the value returned and the bytes consumed, so a wrong value and a wrong
 * advance both fail. The readers agree except on encoded surrogates, which the first accepts as
 * three-byte code points and the second treats as stray bytes.
 */
#include "seal/core/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

namespace seal {
namespace {

using namespace std::string_view_literals;

// One step of a walk: the code point read (-1 for a byte that is not part of one) and how
// many bytes the walker moved on.
struct Step {
  // Signed, so that -1 can never be mistaken for a code point; even a nul byte reads as 0.
  std::int32_t cp;
  std::size_t len;
  bool operator==(const Step&) const = default;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Step. Without it
// a failed comparison would print raw bytes.
void PrintTo(const Step& s, std::ostream* os) { *os << "{" << s.cp << ", " << s.len << "}"; }

using Next = std::int32_t (*)(std::string_view, std::size_t&);

// The reader is passed in so that both run under the same loop. It must move i forward on each
// call, also for a stray byte, or the loop would not end.
std::vector<Step> walk(std::string_view text, Next next) {
  std::vector<Step> steps;
  std::size_t i = 0;
  while (i < text.size()) {
    // Saved before the call because next changes i through its reference; the difference
    // afterwards is the step length.
    const std::size_t at = i;
    const std::int32_t cp = next(text, i);
    steps.push_back({cp, i - at});
  }
  return steps;
}

// Expected walks worked out with python3: at each position, the one prefix of 1 to 4 bytes
// that bytes.decode("utf-8") accepts ("surrogatepass" for next_code_point, "strict" for
// next_scalar_value), else one stray byte.
TEST(Utf8, WalksCodePointByCodePoint) {
  struct Case {
    std::string_view bytes;
    std::vector<Step> code_points;
    std::vector<Step> scalar_values;
    const char* what;
  };
  // The sv suffix keeps the length of each literal, so the nul case is one byte and not an empty
  // text. Where "A" follows an escape the literal is split, since A is a hex digit and would be
  // read as part of the escape. A bad lead costs one byte only: in E2 C3 A9 the E2 is stray and C3
  // A9 still reads as E9.
  const std::vector<Case> cases = {
      {"A"sv, {{0x41, 1}}, {{0x41, 1}}, "A"},
      {"\x00"sv, {{0x0, 1}}, {{0x0, 1}}, "nul"},
      {"\x7f"sv, {{0x7F, 1}}, {{0x7F, 1}}, "top of one byte"},
      {"\xc2\x80"sv, {{0x80, 2}}, {{0x80, 2}}, "two bytes, lowest"},
      {"\xdf\xbf"sv, {{0x7FF, 2}}, {{0x7FF, 2}}, "two bytes, highest"},
      {"\xe0\xa0\x80"sv, {{0x800, 3}}, {{0x800, 3}}, "three bytes, lowest"},
      {"\xe2\x82\xac"sv, {{0x20AC, 3}}, {{0x20AC, 3}}, "euro sign"},
      {"\xef\xbf\xbf"sv, {{0xFFFF, 3}}, {{0xFFFF, 3}}, "three bytes, highest"},
      {"\xf0\x90\x80\x80"sv, {{0x10000, 4}}, {{0x10000, 4}}, "four bytes, lowest"},
      {"\xf0\x9f\x98\x80"sv, {{0x1F600, 4}}, {{0x1F600, 4}}, "emoji"},
      {"\xf4\x8f\xbf\xbf"sv, {{0x10FFFF, 4}}, {{0x10FFFF, 4}}, "highest code point"},
      {"a\xc3\xa9\xe2\x82\xacz"sv,
       {{0x61, 1}, {0xE9, 2}, {0x20AC, 3}, {0x7A, 1}},
       {{0x61, 1}, {0xE9, 2}, {0x20AC, 3}, {0x7A, 1}},
       "mixed"},
      {"\xc3"sv, {{-1, 1}}, {{-1, 1}}, "truncated two"},
      {"\xe2\x82"sv, {{-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}}, "truncated three"},
      {"\xf0\x9f\x98"sv, {{-1, 1}, {-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}, {-1, 1}}, "truncated four"},
      {"\xc3"
       "A"sv,
       {{-1, 1}, {0x41, 1}},
       {{-1, 1}, {0x41, 1}},
       "lead then ASCII"},
      {"\xf0\x9f\x98"
       "A"sv,
       {{-1, 1}, {-1, 1}, {-1, 1}, {0x41, 1}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {0x41, 1}},
       "four with a bad last byte"},
      {"\xe2\xc3\xa9"sv, {{-1, 1}, {0xE9, 2}}, {{-1, 1}, {0xE9, 2}}, "lead then lead"},
      {"\xc0\x80"sv, {{-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}}, "overlong two (nul)"},
      {"\xc1\xbf"sv, {{-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}}, "overlong two (7F)"},
      {"\xe0\x80\x80"sv, {{-1, 1}, {-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}, {-1, 1}}, "overlong three"},
      {"\xe0\x9f\xbf"sv, {{-1, 1}, {-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}, {-1, 1}}, "overlong three (7FF)"},
      {"\xf0\x80\x80\x80"sv,
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       "overlong four"},
      {"\xf0\x8f\xbf\xbf"sv,
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       "overlong four (FFFF)"},
      {"\xf4\x90\x80\x80"sv,
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       "above 10FFFF"},
      {"\xf5\x80\x80\x80"sv, {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}}, "lead F5"},
      {"\xf8\x88\x80\x80\x80"sv,
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       "five-byte lead"},
      {"\xed\xa0\x80"sv, {{0xD800, 3}}, {{-1, 1}, {-1, 1}, {-1, 1}}, "lowest surrogate"},
      {"\xed\xbf\xbf"sv, {{0xDFFF, 3}}, {{-1, 1}, {-1, 1}, {-1, 1}}, "highest surrogate"},
      {"\xed\xa0\xbd\xed\xb8\x80"sv,
       {{0xD83D, 3}, {0xDE00, 3}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       "surrogate pair"},
      {"\xed\x9f\xbf"sv, {{0xD7FF, 3}}, {{0xD7FF, 3}}, "below surrogates"},
      {"\xee\x80\x80"sv, {{0xE000, 3}}, {{0xE000, 3}}, "above surrogates"},
      {"\xed\xa0"sv, {{-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}}, "truncated surrogate"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walk(c.bytes, next_code_point), c.code_points) << c.what;
    // For ED A0 80 this expects three stray steps, where the line above expects the single step
    // D800 of length 3.
    EXPECT_EQ(walk(c.bytes, next_scalar_value), c.scalar_values) << c.what;
  }
}

// No byte from 0x80 up starts a code point on its own.
TEST(Utf8, HighByteAloneIsStray) {
  // An int, because an eight-bit counter would wrap from FF to 0 and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    const std::vector<Step> stray = {{-1, 1}};
    // The view covers exactly one byte, so a lead byte such as C3 has nothing to follow it and
    // must come out stray, just like a continuation byte.
    EXPECT_EQ(walk(std::string_view(&byte, 1), next_code_point), stray) << b;
    EXPECT_EQ(walk(std::string_view(&byte, 1), next_scalar_value), stray) << b;
  }
}

}  // namespace
}  // namespace seal
