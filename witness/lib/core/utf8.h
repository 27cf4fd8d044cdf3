#pragma once
// UTF-8 as the witness library's JSON text holds it: strict UTF-8, except that a lone
// surrogate read from a JSON escape is kept in its three-byte form (ED A0 80 to ED BF BF).
#include <string>
#include <string_view>

namespace witness::detail {

// Whether the bytes are strict UTF-8: no overlong form, no encoded surrogate, nothing
// above U+10FFFF, no cut-off sequence.
bool is_strict_utf8(std::string_view bytes);

// The code points of text held as above (surrogates allowed); false when the bytes are
// not such text.
bool decode_code_points(std::string_view bytes, std::u32string& out);

// Appends the code point in UTF-8; a surrogate gets its three-byte form.
void append_utf8(char32_t code_point, std::string& out);

// Whether a code point is shown as itself in text for people: the space and every character
// that is not a control, format, surrogate, private-use, unassigned or separator character.
bool is_printable(char32_t code_point);

// Text with every byte run that is not UTF-8 (a surrogate's encoding included) replaced
// by U+FFFD.
std::string as_utf8(std::string_view bytes);

// The text cut to its first `count` code points; text that cannot be read as code points is
// given back whole.
std::string first_code_points(std::string_view text, std::size_t count);

inline bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace witness::detail
