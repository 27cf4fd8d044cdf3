/*
 * Normalises, folds, classifies, trims, decodes and encodes UTF-8 text. The two calls that change
 * the text share one helper around utf8proc, and general categories come from utf8proc's tables as
 * well, while the white space test, the decoder and the encoder are written out here. Trimming
 * asks the decoder where a character starts and ends, so the forms the decoder accepts also decide
 * what can be trimmed. No state is kept between calls.
 */
#include "desktop/pelorin_desktop/text/unicode.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {
namespace {

std::string mapped(std::string_view text, int options) {
  utf8proc_uint8_t* out = nullptr;
  // The length is passed and UTF8PROC_NULLTERM is left out, so a zero byte inside the text does
  // not end it.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(options | UTF8PROC_STABLE));
  // utf8proc allocates the result with malloc, so free takes ownership before anything below can
  // throw.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  // A negative length is an error code, and has to stop here before the cast below turns it into a
  // huge size.
  if (length < 0) refuse("the text is not UTF-8 text");
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

}  // namespace

std::string nfc(std::string_view text) { return mapped(text, UTF8PROC_COMPOSE); }

std::string casefold(std::string_view text) { return mapped(text, UTF8PROC_CASEFOLD); }

std::string_view general_category(char32_t c) {
  // Answered before the cast to a signed type, where values from 0x80000000 up would turn
  // negative.
  if (c > 0x10FFFF) return "Cn";
  if (c >= 0xD800 && c <= 0xDFFF) return "Cs";
  return utf8proc_category_string(static_cast<utf8proc_int32_t>(c));
}

bool is_text_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string strip_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Each end looked at one character at a time: a white space character is at most three bytes.
  const auto space_at_start = [&](std::size_t& width) {
    // The width grows until the bytes decode: U+3000 is E3 80 80, which fails as cut off at widths
    // 1 and 2 and decodes at 3.
    for (width = 1; width <= 3 && begin + width <= end; ++width) {
      const std::optional<std::u32string> c = decode_utf8(text.substr(begin, width));
      if (c) return c->size() == 1 && is_text_space((*c)[0]);
    }
    // A four-byte character or broken bytes end the trimming on this side.
    return false;
  };
  const auto space_at_end = [&](std::size_t& width) {
    for (width = 1; width <= 3 && begin + width <= end; ++width) {
      const std::optional<std::u32string> c = decode_utf8(text.substr(end - width, width));
      if (c) return c->size() == 1 && is_text_space((*c)[0]);
    }
    return false;
  };
  std::size_t width = 0;
  while (begin < end && space_at_start(width)) begin += width;
  while (end > begin && space_at_end(width)) end -= width;
  return std::string(text.substr(begin, end - begin));
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++i;
      continue;
    }
    int more = 0;
    char32_t c = 0;
    // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t least = 0;
    if ((byte & 0xE0) == 0xC0) {
      more = 1, c = byte & 0x1F, least = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      more = 2, c = byte & 0x0F, least = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      more = 3, c = byte & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(more) >= text.size()) return std::nullopt;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += static_cast<std::size_t>(more) + 1;
  }
  return out;
}

// The leading byte carries the length and the top bits, so U+00E9 becomes C3 A9. For decode_utf8
// to read the bytes back, c must be no surrogate and at most 0x10FFFF.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace desktop
