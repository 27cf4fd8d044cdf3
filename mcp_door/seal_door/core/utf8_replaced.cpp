/*
 * Walks the bytes once, copying each valid UTF-8 sequence whole and putting one replacement
 * character for each broken piece.
 */
#include "mcp_door/seal_door/core/utf8_replaced.h"

namespace door {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

std::string utf8_replaced(std::string_view bytes, bool& replaced) {
  replaced = false;
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The second byte's range narrows for E0, ED, F0 and F4 (no overlong forms, surrogates or
    // values past U+10FFFF); every later byte is 80 to BF.
    std::size_t need = 0;
    // These bounds apply to the second byte alone. ED A0 80, a surrogate, fails at A0, and each of
    // its three bytes is then replaced separately.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[j]);
      const unsigned char lo = got == 0 ? low : 0x80;
      const unsigned char hi = got == 0 ? high : 0xBF;
      if (b < lo || b > hi) break;
      ++j;
      ++got;
    }
    // A need of zero marks a byte that cannot start a sequence, such as a stray 80.
    if (need > 0 && got == need) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(REPLACEMENT);
      replaced = true;
    }
    // The byte that broke a sequence is read again as a lead: E2 82 41 gives one replacement, then
    // A.
    i = j;
  }
  return out;
}

}  // namespace door
