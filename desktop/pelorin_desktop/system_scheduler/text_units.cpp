/*
 * Converts text for the scheduler with one strict UTF-8 decoder behind both public functions. Each
 * of them walks its input by the byte count decode_one returns, which is at least 1, so the loops
 * end on malformed input too. What cannot be decoded comes out as U+FFFD instead of as an error.
 */
#include "desktop/pelorin_desktop/system_scheduler/text_units.h"

#include <cstdint>

namespace desktop {

namespace {

constexpr std::uint32_t REPLACEMENT = 0xfffd;

// The code point at text[at] and how many bytes it takes; an undecodable sequence (a stray
// byte, a cut-off, overlong or surrogate form) is REPLACEMENT over its leading byte and the
// continuation bytes that followed it.
std::pair<std::uint32_t, std::size_t> decode_one(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t need = 0;
  std::uint32_t value = 0;
  std::uint32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 1, value = lead & 0x1f, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 2, value = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 3, value = lead & 0x07, least = 0x10000;
  } else {
    return {REPLACEMENT, 1};
  }
  std::size_t k = 1;
  for (; k <= need && at + k < text.size() && (byte(at + k) & 0xc0) == 0x80; ++k) {
    value = (value << 6) | (byte(at + k) & 0x3f);
  }
  // k now counts the lead byte and the continuation bytes found, so a short sequence fails the
  // first test. The others catch complete but forbidden forms: e0 80 80 gives 0, below the least
  // 0x800, and ed a0 80 gives the surrogate 0xd800.
  if (k != need + 1 || value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return {REPLACEMENT, k};
  }
  return {value, k};
}

// Low byte first, to agree with the ff fe mark utf16_with_bom starts with.
void append_unit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xff);
  out += static_cast<char>((unit >> 8) & 0xff);
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

}  // namespace

std::string utf16_with_bom(std::string_view text) {
  std::string out = "\xff\xfe";
  for (std::size_t i = 0; i < text.size();) {
    auto [c, length] = decode_one(text, i);
    if (c >= 0x10000) {
      // A code point above 0xffff needs a surrogate pair: U+1F600 leaves 0xf600, whose upper bits
      // give 0xd83d and lower ten bits 0xde00.
      append_unit(out, 0xd800 + ((c - 0x10000) >> 10));
      append_unit(out, 0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      append_unit(out, c);
    }
    i += length;
  }
  return out;
}

std::string replaced_utf8(std::string_view bytes) {
  std::string out;
  // Only a first guess: one stray byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto [c, length] = decode_one(bytes, i);
    append_utf8(out, c);
    i += length;
  }
  return out;
}

}  // namespace desktop
