#pragma once
// The contract's one byte form for a value: UTF-8 JSON with no whitespace, object keys in
// UTF-16 code unit order, only the quote, the backslash and control characters escaped,
// integers within plus or minus 2^53 - 1, and never null or a fraction.
//
// Values are nlohmann::json. A number read with a fraction or an exponent is held as a
// floating value (the "fraction marker"); an integer beyond the 64-bit range is held at
// the nearest 64-bit bound, which is equally out of the contract's range. Text may hold a
// lone surrogate, from an escape such as \ud800, in its three-byte form; such text has no
// canonical bytes.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "seal/contract/contract_error.h"

namespace seal {

using Json = nlohmann::json;

inline constexpr std::int64_t MAX_INT = 9007199254740991;  // 2^53 - 1
inline constexpr const char* ZERO_CHAIN = "0000000000000000000000000000000000000000000000000000000000000000";

// The canonical bytes of a value (not the store text form of rows); ContractError names the path of the first value
// that has none ("value" for the whole, else keys and array positions joined by ".").
std::string canonical_bytes(const Json& value);

// Whether raw is byte for byte the canonical bytes of value; never throws.
bool is_canonical(const Json& value, std::string_view raw) noexcept;

// The words for a value's type used in reasons: "null", "a boolean", "an integer",
// "a number with a fraction or exponent", "text", "an object", "an array".
std::string type_word(const Json& value);

// True for an integer value (not a boolean, not a fraction marker).
inline bool is_integer(const Json& value) { return value.is_number_integer(); }

// An integer value as int64 when it is an integer within the contract's range.
bool contract_int(const Json& value, std::int64_t& out);

// A key's UTF-16 code units; a lone surrogate counts as the single unit FFFF.
std::vector<std::uint16_t> utf16_units(std::string_view key);

// Keys in contract key order: by UTF-16 code units, a prefix first.
bool key_before(std::string_view a, std::string_view b);

// A key as it would stand inside the quotes of a JSON string written in ASCII; the empty
// key is shown as two double quotes.
std::string show_key(std::string_view key);

}  // namespace seal
