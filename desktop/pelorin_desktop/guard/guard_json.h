#pragma once
// The two written forms of the guard's JSON: the canonical text two values are compared by,
// and a guard record as its file holds it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace desktop::guard {

// Keys sorted, no blanks, non-ASCII written raw.
std::string canonical(const nlohmann::json& value);

// Two-space indent, keys sorted, non-ASCII raw, one line feed at the end.
std::string record_text(const nlohmann::json& record);

// A whole number (never a flag) that fits in 64 bits; none for anything else.
std::optional<long long> whole_number(const nlohmann::json& value);

}  // namespace desktop::guard
