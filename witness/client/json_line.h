#pragma once
// The one-line JSON the client prints for --json: keys sorted, ", " between members,
// ": " after each key, and everything outside ASCII as a \u escape, so each line is pure ASCII.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace witness::client {

std::string json_line(const nlohmann::json& value);

// The text, or null where there is none.
nlohmann::json or_null(const std::optional<std::string>& text);

}  // namespace witness::client
