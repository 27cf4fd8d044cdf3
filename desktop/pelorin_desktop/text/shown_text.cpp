/*
 * Makes text showable by walking it one UTF-8 sequence at a time. A sequence that decodes to a
 * printable character is copied byte for byte, and another valid one becomes an escape. Where no
 * valid sequence starts, a single byte is escaped.
 */
#include "desktop/pelorin_desktop/text/shown_text.h"

#include <cstdio>

#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop {
namespace {

bool shown_printable(char32_t c) {
  if (c == U' ') return true;
  const std::string_view cat = general_category(c);
  if (cat == "Cc" || cat == "Cf" || cat == "Cs" || cat == "Co" || cat == "Cn" || cat == "Zl" || cat == "Zp" ||
      cat == "Zs") {
    return false;
  }
  return true;
}

void shown_escape(std::string& out, char32_t c) {
  char buffer[16];
  if (c == U'\t') {
    out += "\\t";
  } else if (c == U'\n') {
    out += "\\n";
  } else if (c == U'\r') {
    out += "\\r";
  } else if (c < 0x100) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
    out += buffer;
  } else if (c < 0x10000) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    out += buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
    out += buffer;
  }
}

// The length of the UTF-8 sequence at the start of text, or 0 when it is not one.
std::size_t shown_sequence_at(std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
  // The high bits of the first byte give the length: 0xE2 >> 4 is 14, so three bytes. A
  // continuation byte such as 0x80 matches no case and gives 0.
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > text.size()) return 0;
  // The first byte says nothing of those after it, so the whole sequence must decode.
  return decode_utf8(text.substr(0, n)) ? n : 0;
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = shown_sequence_at(text);
    if (n == 0) {
      // Dropping just one byte lets reading resume at the next: 0xFF before A shows as \xffA. The
      // cast keeps the byte from widening as a negative char.
      shown_escape(out, static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = (*decode_utf8(text.substr(0, n)))[0];
    if (shown_printable(c)) {
      out.append(text.substr(0, n));
    } else {
      shown_escape(out, c);
    }
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace desktop
