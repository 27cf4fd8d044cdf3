#pragma once
// Small UTF-8 helpers shared by the readers and writers of text: stepping through code points
// (surrogate code points, which JSON escapes can produce, are reported rather than refused)
// and appending one code point.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace seal {

// The code point starting at text[i], advancing i past it. A surrogate encoded in three
// bytes (ED A0..BF xx) is returned as the surrogate; any other malformed or overlong
// sequence, or one beyond U+10FFFF, returns -1 and advances i by one byte.
std::int32_t next_code_point(std::string_view text, std::size_t& i);

// Appends the UTF-8 (or, for a surrogate, the three-byte form) of one code point.
void append_utf8(std::string& out, std::uint32_t code_point);

inline bool is_surrogate(std::int32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// As next_code_point, but a surrogate is malformed too (-1, i advanced by one byte): for
// writers that show such bytes one by one rather than as a code point.
inline std::int32_t next_scalar_value(std::string_view text, std::size_t& i) {
  const std::size_t at = i;
  const std::int32_t cp = next_code_point(text, i);
  if (!is_surrogate(cp)) return cp;
  i = at + 1;
  return -1;
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool is_strict_utf8(std::string_view bytes);

}  // namespace seal
