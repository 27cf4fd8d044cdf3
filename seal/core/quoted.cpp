#include "seal/core/quoted.h"

#include <utf8proc.h>

#include <cstdio>

#include "seal/core/utf8.h"

namespace seal {
namespace {

bool prints(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    case UTF8PROC_CATEGORY_ZS:
      return cp == 0x20;
    default:
      return true;
  }
}

// Walks text character by character: emit(code point, bytes) for each well-formed one,
// bad(byte) for each byte that is not part of one (an encoded surrogate is three such bytes).
template <class Emit, class Bad>
void walk(std::string_view text, Emit emit, Bad bad) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const std::int32_t cp = next_scalar_value(text, i);
    if (cp < 0)
      bad(static_cast<unsigned char>(text[at]));
    else
      emit(cp, text.substr(at, i - at));
  }
}

}  // namespace

bool all_printable(std::string_view text) {
  bool ok = true;
  walk(
      text, [&](std::int32_t cp, std::string_view) { ok = ok && prints(cp); }, [&](unsigned char) { ok = false; });
  return ok;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  walk(
      text,
      [&](std::int32_t cp, std::string_view bytes) {
        if (prints(cp))
          out += bytes;
        else
          append_escape(out, static_cast<std::uint32_t>(cp));
      },
      [&](unsigned char b) { append_escape(out, b); });
  return out;
}

std::string quoted(std::string_view text) {
  char q = '\'';
  if (text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos) q = '"';
  std::string out(1, q);
  walk(
      text,
      [&](std::int32_t cp, std::string_view bytes) {
        if (cp == '\\' || cp == q) {
          out.push_back('\\');
          out.push_back(static_cast<char>(cp));
        } else if (cp == '\t') {
          out += "\\t";
        } else if (cp == '\n') {
          out += "\\n";
        } else if (cp == '\r') {
          out += "\\r";
        } else if (prints(cp)) {
          out += bytes;
        } else {
          append_escape(out, static_cast<std::uint32_t>(cp));
        }
      },
      [&](unsigned char b) { append_escape(out, b); });
  out.push_back(q);
  return out;
}

void append_escape(std::string& out, std::uint32_t cp) {
  char buf[12];
  if (cp <= 0xff)
    std::snprintf(buf, sizeof buf, "\\x%02x", cp);
  else if (cp <= 0xffff)
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
  else
    std::snprintf(buf, sizeof buf, "\\U%08x", cp);
  out += buf;
}

}  // namespace seal
