/*
 * Builds the style text that carries the fonts inside the page as data URLs. font_css takes FONTS
 * in order, reads each file from the folder and puts its bytes through base64 into one @font-face
 * rule. A file that cannot be read or is over the size bound loses only its own rule.
 */
#include "desktop/pelorin_desktop/theme/font_rules.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "seal/platform/plain_file.h"

namespace desktop {
namespace {

// Font files are a few hundred kilobytes; one far larger is not a font of ours.
constexpr std::size_t FONT_AT_MOST = 16 * 1024 * 1024;

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each three bytes, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  const std::size_t left = bytes.size() - i;
  // One byte left gives two characters and two pads, so "M" becomes "TQ=="; two bytes left give
  // three characters and one pad.
  if (left > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += left == 2 ? ALPHABET[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string font_css(const std::filesystem::path& fonts_folder) {
  std::string out;
  for (const FontFile& font : FONTS) {
    std::string bytes;
    try {
      // One byte past the bound is asked for, so the size check below can tell a file over it from
      // one that just fills it.
      bytes = seal::read_plain_file(fonts_folder / font.file, FONT_AT_MOST + 1);
    } catch (...) {
      caught_expected();
      continue;
    }
    if (bytes.size() > FONT_AT_MOST) continue;
    out += "@font-face { font-family: \"";
    out += font.family;
    out += "\"; font-style: normal; font-weight: ";
    out += std::to_string(font.weight);
    out += "; font-display: swap; src: url(data:font/woff2;base64,";
    out += base64(bytes);
    out += ") format(\"woff2\"); }\n";
  }
  return out;
}

}  // namespace desktop
