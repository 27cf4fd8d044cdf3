/*
 * Turns TOML text into JSON values, and builds and then proves a text with one more table at its
 * end. load_toml parses and hands the tree to as_json; toml_appended works on the text alone;
 * reads_back_as_only_entry parses both texts and compares them as TOML values, so it belongs after
 * the append and before any write. No state is kept between calls.
 */
#include "desktop/pelorin_desktop/door_connect/config_toml.h"

#include <cmath>
#include <sstream>

// The system's toml++ is a shared library, not the header-only form.
#define TOML_HEADER_ONLY 0
// Both macros have to stand before the include, because the toml++ header reads them while it is
// being processed.
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include "desktop/pelorin_desktop/door_connect/ai_apps.h"
#include "desktop/pelorin_desktop/door_connect/config_json.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"

namespace desktop::door_connect {
namespace {

template <class Value>
std::string toml_text(const Value& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Recurses through tables and arrays and tries one node kind after another; a node that matches
// none of them becomes null.
nlohmann::ordered_json as_json(const toml::node& node) {
  if (const toml::table* table = node.as_table()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, member] : *table) out[std::string(key.str())] = as_json(member);
    return out;
  }
  if (const toml::array* array = node.as_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const toml::node& element : *array) out.push_back(as_json(element));
    return out;
  }
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* whole = node.as_integer()) return whole->get();
  if (const auto* boolean = node.as_boolean()) return boolean->get();
  if (const auto* real = node.as_floating_point()) {
    if (std::isfinite(real->get())) return real->get();
    // JSON has no literal for infinity or not-a-number, so such a value travels as text, for
    // example "inf".
    return toml_text(*real);
  }
  if (const auto* date = node.as_date()) return toml_text(*date);
  if (const auto* time = node.as_time()) return toml_text(*time);
  if (const auto* moment = node.as_date_time()) return toml_text(*moment);
  return nullptr;
}

}  // namespace

nlohmann::ordered_json load_toml(const std::string& path, std::string_view text) {
  try {
    const toml::table parsed = toml::parse(text);
    return as_json(parsed);
  } catch (const toml::parse_error& e) {
    const toml::source_region& where = e.source();
    throw NotValidConfig(path + " is not valid TOML: " + std::string(e.description()) + " (line " +
                         std::to_string(where.begin.line) + ", column " + std::to_string(where.begin.column) +
                         "). Nothing was changed. Open it in a text editor and fix that spot, then run this again.");
  }
}

std::string toml_appended(std::string_view old_text, std::string_view command, const std::vector<std::string>& args) {
  std::string text(old_text);
  // "a = 1" without a line feed gets one to end its line and one for the blank line; an empty text
  // gets the table alone.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  if (!only_white_space(old_text)) text += '\n';
  return text + toml_table(SERVER_NAME, command, args);
}

bool reads_back_as_only_entry(std::string_view old_text, std::string_view new_text, std::string_view command,
                              const std::vector<std::string>& args) {
  try {
    toml::table expected = toml::parse(old_text);
    const toml::table now = toml::parse(new_text);
    toml::node* servers = expected.get(TOML_TABLE);
    if (servers == nullptr) {
      expected.insert(TOML_TABLE, toml::table{});
      servers = expected.get(TOML_TABLE);
    }
    toml::table* table = servers->as_table();
    // An mcp_servers that is not a table cannot take the entry, and an entry already there cannot
    // be the one just added.
    if (table == nullptr || table->contains(SERVER_NAME)) return false;
    toml::array arguments;
    for (const std::string& arg : args) arguments.push_back(arg);
    table->insert(SERVER_NAME, toml::table{{"command", std::string(command)}, {"args", arguments}});
    // Parsed values are compared, not text, so key order inside a table does not matter.
    return expected == now;
  } catch (const toml::parse_error&) {
    // One way to get here: mcp_servers is an inline table, which TOML does not let a later header
    // extend.
    return false;
  }
}

}  // namespace desktop::door_connect
