#pragma once
// The door's fixed JSON texts. Each is a byte-exact form another program reads or a person
// compares: the indented text of a tool result, the sorted one-line form of the small files
// the door writes, and the compact line of one protocol message.
#include <nlohmann/json.hpp>
#include <string>

namespace door {

// Indented two spaces a level, with "," ending a member's line and ": " after each key, keys
// in the order given, and every character outside ASCII as a \u escape: Python's
// json.dumps(value, indent=2) form.
std::string indented_text(const nlohmann::ordered_json& value);

// One line, keys sorted at every level, ", " between members and ": " after each key, every
// character outside ASCII as a \u escape, no line feed: Python's json.dumps(value,
// sort_keys=True) form.
std::string sorted_line(const nlohmann::json& value);

// One protocol message: compact, on one line, text bytes that are not UTF-8 replaced.
std::string message_line(const nlohmann::json& value);
std::string message_line(const nlohmann::ordered_json& value);

}  // namespace door
