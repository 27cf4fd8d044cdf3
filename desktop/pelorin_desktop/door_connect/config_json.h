#pragma once
// An AI app's JSON configuration as the connect step reads, compares, shows and writes it back:
// members kept in file order, whole numbers kept exactly however long, and every value that
// writing back would lose or change (a name twice, NaN, Infinity, a number too large for a
// double) refused like a syntax fault.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::door_connect {

// The masked text every value of another server is shown as.
inline constexpr const char* KEPT = "<kept>";

// Whether the text holds nothing but blanks and line ends.
bool only_white_space(std::string_view text);

// The fix text that ends every refusal of a JSON configuration.
std::string json_fix_text(const std::string& path);

// The text as a configuration: white space alone is the empty object; anything but a JSON
// object is a NotValidConfig naming path.
nlohmann::ordered_json load_json(const std::string& path, std::string_view text);

// 2-space JSON with a line feed at its end: members in their order, non-ASCII as it is.
std::string dump_config_json(const nlohmann::ordered_json& value);

// Equality as parsed: objects compare by their names whatever the order of their members.
bool same_value(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

// The key paths where two values differ, in code point order of the names at each level,
// each the names from the top joined by dots.
std::vector<std::string> changed_paths(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after,
                                       const std::string& prefix = "");

// The value with every value that is neither an object nor an array shown as <kept>, except
// the door's own entry (the server's member of the object under the top key), shown whole.
nlohmann::ordered_json masked(const nlohmann::ordered_json& data, const std::string& top_key,
                              const std::string& server_name);
// The masked value as 2-space JSON.
std::string masked_view(const nlohmann::ordered_json& data, const std::string& top_key, const std::string& server_name);

}  // namespace desktop::door_connect
