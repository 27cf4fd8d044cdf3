#pragma once
// Making a value that came from outside safe to print on one line.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace witness::client {

// Longest cleaned value, in characters.
inline constexpr std::size_t CLEAN_MAX_CHARS = 500;

// The first 500 characters of the text, each unprintable one (control, format, surrogate,
// private use, unassigned, and every separator but the plain space) as "?". Bytes that are
// not UTF-8 count as unprintable characters one byte each.
std::string clean(std::string_view text);

// A JSON value from outside: text is cleaned as it is; anything else is first rendered as
// short JSON.
std::string clean_value(const nlohmann::json& value);

}  // namespace witness::client
