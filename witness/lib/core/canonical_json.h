#pragma once
// The one writer of canonical JSON (RFC 8785) in the witness library and client: every
// text that is signed, chained, hashed or stored goes through dumps, so two parties who
// hold the same value compute the same bytes. It still writes null and fractions, so
// lines stored with them keep their bytes; the contract layer above it refuses both.
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"

namespace witness {

// A value with no canonical form.
class CanonError : public Refused {
 public:
  using Refused::Refused;
};

// The canonical bytes of the value: UTF-8, no white space, no byte order mark, no
// trailing newline; object members in UTF-16 code unit order of their keys; whole
// numbers with all their digits; fractions as ECMAScript's Number::toString writes them.
// Refuses (CanonError) NaN and infinities, lone surrogates in text or keys, and a
// fraction marker, which only the strict reader makes and no writer takes.
std::string dumps(const Json& value);

namespace detail {

// A double as ECMAScript's Number::toString writes it (shortest round-trip digits);
// "0" for either zero. NaN and infinities are refused.
std::string ecmascript_number(double number);

// Appends one code point of JSON text as it stands inside the quotes: the quote and the
// backslash escaped, \b \f \n \r \t for those five, other controls as \u00xx, and
// everything else raw in UTF-8, or, with ascii_only, every code point past ASCII as \u
// escapes (a surrogate pair above U+FFFF).
void append_json_char(char32_t code_point, bool ascii_only, std::string& out);

// The members of an object in canonical order: by the UTF-16 code units of their keys,
// a lone surrogate counting as its own unit.
std::vector<const JsonObject::value_type*> canonical_order(const JsonObject& members);

}  // namespace detail

}  // namespace witness
