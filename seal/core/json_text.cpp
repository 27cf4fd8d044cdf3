#include "seal/core/json_text.h"

#include "seal/core/utf8.h"

namespace seal {
namespace {

void append_unit(std::string& out, std::uint32_t unit) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(unit >> shift) & 0xf]);
}

// An ASCII character below U+0020, the quotation mark or the backslash.
void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      append_unit(out, c);
  }
}

}  // namespace

bool append_json_text(std::string& out, std::string_view text, JsonText form) {
  out.push_back('"');
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // A run of bytes that stand for themselves in every form, copied in one go.
    const std::size_t start = i;
    while (i < n) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7f) break;
      ++i;
    }
    out.append(text.data() + start, i - start);
    if (i == n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x7f) {
      if (form == JsonText::printable_ascii)
        append_unit(out, c);
      else
        out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c < 0x80) {
      append_escaped(out, c);
      ++i;
      continue;
    }
    const std::size_t at = i;
    const std::int32_t cp = next_code_point(text, i);
    if (form == JsonText::utf8) {
      if (cp < 0 || is_surrogate(cp)) return false;
      out.append(text.data() + at, i - at);
    } else if (cp < 0) {
      append_unit(out, c);
    } else if (cp > 0xffff) {
      const auto v = static_cast<std::uint32_t>(cp) - 0x10000;
      append_unit(out, 0xd800 + (v >> 10));
      append_unit(out, 0xdc00 + (v & 0x3ff));
    } else {
      append_unit(out, static_cast<std::uint32_t>(cp));
    }
  }
  out.push_back('"');
  return true;
}

}  // namespace seal
