#pragma once
// JSON strings as the library writes them, in one place: the store text form of rows and logs,
// the canonical bytes of contract objects, the bundle manifest and the command line's JSON
// output all write a text through here, each in its form.
#include <cstdint>
#include <string>
#include <string_view>

namespace seal {

enum class JsonText : std::uint8_t {
  // Every character as its own UTF-8 but the quotation mark, the backslash and U+0000 to
  // U+001F: the store text form, and python's json.dumps(..., ensure_ascii=False).
  utf8,
  // Also every character outside ASCII as a \u escape, one above U+FFFF as its surrogate pair:
  // the command line's JSON result.
  ascii,
  // As ascii, and U+007F too, so only printable ASCII stands as itself: python's
  // json.dumps(...) as it is by default.
  printable_ascii,
};

// Appends text as one JSON string, between its quotation marks: the quotation mark, the
// backslash, backspace, form feed, line feed, carriage return and tab by their short escapes,
// every other escape as \u and four lower-case hex digits. In the utf8 form, false when the
// text is not strict UTF-8 (an overlong form, an encoded surrogate, a byte that begins no
// character), out then holding the string up to that point. The ASCII forms always give true:
// a byte that begins no character stands as the \u escape of its value, and an encoded
// surrogate as its own \u escape.
bool append_json_text(std::string& out, std::string_view text, JsonText form);

}  // namespace seal
