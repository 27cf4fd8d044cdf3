/*
 * Turns configuration text into a JSON value and back, and compares or masks such values.
 * load_json leaves the parsing to the shared strict reader and rewords its errors through what_of,
 * which matches their exact wording; if that wording changes, what_of falls back to passing the
 * sentence on. changed_paths relies on same_value wherever two objects cannot be compared name by
 * name. masked hides everything first and then puts one entry back.
 */
#include "desktop/pelorin_desktop/door_connect/config_json.h"

#include <algorithm>
#include <set>

#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::door_connect {
namespace {

// The shared reader's sentence turned into what this file's refusal says of the fault.
std::string what_of(const std::string& said) {
  static const std::string twice_start = "it holds the key ";
  static const std::string twice_end = " twice in one object";
  if (said.starts_with(twice_start) && said.ends_with(twice_end)) {
    // The key is what lies between the two fixed parts: "it holds the key x twice in one object"
    // becomes "the key x is there twice".
    return "the key " + said.substr(twice_start.size(), said.size() - twice_start.size() - twice_end.size()) +
           " is there twice";
  }
  for (const char* name : {"-Infinity", "Infinity", "NaN"}) {
    if (said == std::string("it holds ") + name + ", which is not JSON")
      return std::string(name) + " is not a JSON value";
  }
  // Plain scans, not regular expressions: the sentence carries the file's own text, and the
  // standard library's matcher recurses once per character, so a long one overflowed the stack.
  static const std::string overflow = "number overflow parsing '";
  // Searched for before the general forms below, which would pass the reader's own words on.
  // "number overflow parsing '1e999'" gives "the number 1e999 is too large to keep".
  if (const std::size_t at = said.find(overflow); at != std::string::npos) {
    const std::size_t from = at + overflow.size();
    if (const std::size_t to = said.find('\'', from); to != std::string::npos) {
      return "the number " + said.substr(from, to - from) +
             " is too large to keep (it would be written back as Infinity, which is not JSON)";
    }
  }
  // "it is not readable JSON (parse error at line L, column C: what)" as "what at line L column C".
  static const std::string located = "it is not readable JSON (parse error at line ";
  if (said.starts_with(located) && said.ends_with(")")) {
    // Gives the first position after a run of digits, or from itself when there is none; the
    // comparisons below use that to reject a missing number.
    const auto digits = [&said](std::size_t from) {
      std::size_t to = from;
      while (to < said.size() && said[to] >= '0' && said[to] <= '9') ++to;
      return to;
    };
    const std::size_t line_end = digits(located.size());
    static const std::string column = ", column ";
    if (line_end > located.size() && said.compare(line_end, column.size(), column) == 0) {
      const std::size_t column_start = line_end + column.size();
      const std::size_t column_end = digits(column_start);
      if (column_end > column_start && said.compare(column_end, 2, ": ") == 0) {
        return said.substr(column_end + 2, said.size() - column_end - 3) + " at line " +
               said.substr(located.size(), line_end - located.size()) + " column " +
               said.substr(column_start, column_end - column_start);
      }
    }
  }
  // Reached when no line and column could be read; the text inside the brackets is then used
  // whole.
  static const std::string plain_start = "it is not readable JSON (";
  if (said.starts_with(plain_start) && said.ends_with(")")) {
    return said.substr(plain_start.size(), said.size() - plain_start.size() - 1);
  }
  return said;
}

}  // namespace

// Empty text counts too, so load_json reads an empty file as an object without members.
bool only_white_space(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string json_fix_text(const std::string& path) {
  return "Nothing was changed. Open " + path +
         " in a text editor and fix that spot (a missing or extra comma, a missing quote or bracket, or a comment, "
         "which JSON does not allow), then run this again. Or move the file aside and run this again to start a new "
         "one, then copy your other servers back in.";
}

nlohmann::ordered_json load_json(const std::string& path, std::string_view text) {
  if (only_white_space(text)) return nlohmann::ordered_json::object();
  nlohmann::ordered_json value;
  try {
    value = strict_json_ordered(text);
  } catch (const Error& e) {
    throw NotValidConfig(path + " is not valid JSON: " + what_of(e.what()) + ". " + json_fix_text(path));
  }
  // Valid JSON can still be an array or a plain value, which has no place for a server entry.
  if (!value.is_object()) {
    throw NotValidConfig(path + " does not hold a JSON object; refusing to touch it. " + json_fix_text(path));
  }
  return value;
}

std::string dump_config_json(const nlohmann::ordered_json& value) { return dump_json(value, INDENTED_RAW) + "\n"; }

// ordered_json keeps an object's members as a sequence, so its own == would tell {"a":1,"b":2}
// from {"b":2,"a":1}. Names are unique within an object, so equal sizes and every name of a found
// in b are enough. Arrays still compare in order.
bool same_value(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, value] : a.items()) {
      const auto there = b.find(name);
      if (there == b.end() || !same_value(value, *there)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  // Plain values and values of unlike kinds end here. The library compares numbers by value, so 1
  // and 1.0 are equal.
  return a == b;
}

std::vector<std::string> changed_paths(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after,
                                       const std::string& prefix) {
  std::vector<std::string> paths;
  // An array is not searched: if any element differs, the path of the whole array is given.
  if (!before.is_object() || !after.is_object()) {
    if (!same_value(before, after)) paths.push_back(prefix);
    return paths;
  }
  // The set merges the names of both sides and sorts them, so the result does not depend on the
  // order in either file.
  std::set<std::string> names;
  for (const auto& [name, value] : before.items()) names.insert(name);
  for (const auto& [name, value] : after.items()) names.insert(name);
  for (const std::string& name : names) {
    const std::string path = prefix.empty() ? name : prefix + "." + name;
    const auto was = before.find(name);
    const auto now = after.find(name);
    // A member found on one side alone is named once, without the paths beneath it. From
    // {"s":{"a":1}} to {"s":{"a":2},"t":{"b":3}} the result is "s.a" and "t".
    if (was == before.end() || now == after.end()) {
      paths.push_back(path);
      continue;
    }
    for (std::string& deeper : changed_paths(*was, *now, path)) paths.push_back(std::move(deeper));
  }
  return paths;
}

namespace {

// Names, nesting and array lengths stay visible; each number, string, boolean or null becomes the
// KEPT text.
nlohmann::ordered_json all_kept(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [name, member] : value.items()) out[name] = all_kept(member);
    return out;
  }
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& element : value) out.push_back(all_kept(element));
    return out;
  }
  return KEPT;
}

}  // namespace

nlohmann::ordered_json masked(const nlohmann::ordered_json& data, const std::string& top_key,
                              const std::string& server_name) {
  // Starting from a fully masked copy means that a value is shown only if it is put back below. If
  // the top key is missing or holds no object, or the server is not in it, nothing is put back.
  nlohmann::ordered_json out = all_kept(data);
  if (data.is_object()) {
    const auto top = data.find(top_key);
    if (top != data.end() && top->is_object()) {
      const auto entry = top->find(server_name);
      // all_kept has kept both names, so this replaces the masked entry in its place and the order
      // of members does not change.
      if (entry != top->end()) out[top_key][server_name] = *entry;
    }
  }
  return out;
}

std::string masked_view(const nlohmann::ordered_json& data, const std::string& top_key,
                        const std::string& server_name) {
  return dump_config_json(masked(data, top_key, server_name));
}

}  // namespace desktop::door_connect
