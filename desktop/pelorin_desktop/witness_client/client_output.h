#pragma once
// Readers of what the witness client prints, for the runs whose words the desktop program acts
// on: the last JSON line of verify --json, the JSON lines of key-id --json and the key id line
// of keygen. Any text gives a reading or none, never a failure.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::pins {

// The last non-empty line of standard output as a JSON object whose verdict is text (a read
// back, or one question of the check across witnesses); none otherwise.
std::optional<nlohmann::json> verify_line(std::string_view out);

// The key id of the first JSON line (a line of standard output beginning "{") that is an object
// holding did: its key_id when that is 64 lower-case hex; none otherwise.
std::optional<std::string> key_id_line(std::string_view out);

// The key id keygen printed: a line of standard output "key_id " and 64 lower-case hex alone on
// its line (a carriage return before the line's end allowed); none when there is none.
std::optional<std::string> keygen_key_id(std::string_view out);

}  // namespace desktop::pins
