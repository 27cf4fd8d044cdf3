/*
 * Converts between UTF-8 bytes and code points by hand, and asks utf8proc for a code point's
 * category. decode_one carries the rules of well-formed text for is_strict_utf8, which refuses
 * encoded surrogates, and for decode_code_points, which takes them. append_utf8 is the way back,
 * and first_code_points joins the two to cut text without splitting a code point. as_utf8 repairs
 * bytes rather than refusing them, so it makes the same tests in a loop of its own.
 */
#include "witness/lib/core/utf8.h"

#include <utf8proc.h>

namespace witness::detail {

namespace {

// Decodes one sequence at bytes[i]; returns its length, or 0 when it is malformed.
std::size_t decode_one(std::string_view bytes, std::size_t i, bool allow_surrogates, char32_t& out) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  // C0 and C1 could only begin overlong forms, so the range starts at C2 and a two-byte result
  // needs no range check later.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Without this test a sequence cut off by the end of the text would be read past its last byte.
  if (i + len > bytes.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below 0x800, and is refused as overlong; F4 90 80 80 decodes to
  // 0x110000, past the last code point.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (is_surrogate(cp) && !allow_surrogates) return 0;
  out = cp;
  return len;
}

}  // namespace

bool is_strict_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = decode_one(bytes, i, false, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool decode_code_points(std::string_view bytes, std::u32string& out) {
  out.clear();
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    std::size_t len = decode_one(bytes, i, true, cp);
    if (len == 0) return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

// Expects a code point of at most U+10FFFF. U+20AC becomes E2 82 AC: its top four bits are 2, the
// middle six are 2 and the low six are 0x2C.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_printable(char32_t code_point) {
  // The space is in category ZS, which the switch refuses, so it has to be let through first.
  if (code_point == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(code_point))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

// Text with every byte run that is not UTF-8 (a surrogate's encoding included) replaced
// by U+FFFD.
std::string as_utf8(std::string_view bytes) {
  if (is_strict_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  while (i < bytes.size()) {
    const unsigned char b = byte(i);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    }
    bool good = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) good = false;
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (good) {
      good = !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) && !is_surrogate(cp);
    }
    if (good) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      append_utf8(0xFFFD, out);
      // Moving on by one byte gives each rejected byte its own U+FFFD, so ED A0 80 becomes three
      // of them, and a good sequence right after a bad byte is still found.
      i += 1;
    }
  }
  return out;
}

std::string first_code_points(std::string_view text, std::size_t count) {
  std::u32string points;
  if (!decode_code_points(text, points) || points.size() <= count) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) append_utf8(points[i], out);
  return out;
}

}  // namespace witness::detail
