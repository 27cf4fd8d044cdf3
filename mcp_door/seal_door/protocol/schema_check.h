#pragma once
// The check a tool's result passes before it is sent: a small validator for exactly the shape
// of schema the door publishes (type, anyOf, properties, additionalProperties, items, and the
// words default, description and title, which check nothing). A schema using anything else is
// a fault of the door's own, raised as std::logic_error, never a pass.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace door::protocol {

// Why value does not fit schema, naming the place ("$.problems[0]"), or none when it fits.
std::optional<std::string> schema_mismatch(const nlohmann::ordered_json& schema, const nlohmann::ordered_json& value);

}  // namespace door::protocol
