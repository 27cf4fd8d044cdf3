#pragma once
// An AI app's TOML configuration (TOML 1.0) as the connect step reads it. The file is never
// rewritten: the door's table is appended at its end, and the whole is read back to make sure
// the append adds that one table and nothing else.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::door_connect {

// The text's tables as JSON, for the masked view and for comparisons: strings, numbers and
// booleans as themselves, dates and times (and a float that is not finite) as their TOML text.
// A fault is a NotValidConfig naming path.
nlohmann::ordered_json load_toml(const std::string& path, std::string_view text);

// The old text with the entry's table appended: a line feed when the text does not end with
// one, a blank line when it holds more than white space, then the table's three lines.
std::string toml_appended(std::string_view old_text, std::string_view command, const std::vector<std::string>& args);

// Whether the new text parses and reads as exactly the old text's value with the one entry
// added (under an mcp_servers table made for it when there was none).
bool reads_back_as_only_entry(std::string_view old_text, std::string_view new_text, std::string_view command,
                              const std::vector<std::string>& args);

}  // namespace desktop::door_connect
