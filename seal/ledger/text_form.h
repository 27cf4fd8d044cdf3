#pragma once
// The store text form: JSON with keys in code point order, no white space outside strings,
// only the quotation mark, the backslash and U+0000..U+001F escaped, everything else raw UTF-8.
// Rows, day-fold lines and the other store logs are written in it, and hashed as written.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace seal {

using Json = nlohmann::json;

// The store text form of a value. Throws std::invalid_argument for a value the form cannot
// hold: text that is not valid UTF-8 (a lone surrogate has no UTF-8 form), a non-finite
// number, binary data.
std::string canonical(const Json& value);

// (text of the whole row, text without its "chain" member), made in one pass. A row without
// "chain" gives the same text twice. The row must be an object.
std::pair<std::string, std::string> row_texts(const Json& row);

// True for well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The bytes read as UTF-8, every ill-formed piece replaced by U+FFFD.
std::string utf8_replacing(std::string_view bytes);

namespace detail {
// Appends the text form of one string (with its quotes) to out; throws for bad UTF-8.
void append_text(std::string& out, std::string_view text);
// Appends the text form of any value; throws as canonical does.
void append_json(std::string& out, const Json& value);
}  // namespace detail

}  // namespace seal
