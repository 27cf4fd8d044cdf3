/*
 * Builds the JSON values a bundle carries and writes them in two fixed layouts. Each public writer
 * starts an empty string, hands it by reference down a recursion over objects and arrays, and adds
 * the closing LF. Both recursions end in append_scalar, so a string or number reads the same in
 * either layout; they differ in key order and whitespace.
 */
#include "seal/exports/manifest.h"

#include <algorithm>
#include <vector>

#include "seal/core/json_text.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"

namespace seal {
namespace {

// A JSON string in printable ASCII: the quote and backslash escaped, the short escapes, every
// other character outside printable ASCII as \u escapes (a surrogate pair above U+FFFF).
void append_string(std::string& out, const std::string& text) {
  append_json_text(out, text, JsonText::printable_ascii);
}

// Strings go through append_string so that values get the same escapes as keys; dump is left for
// numbers, booleans and null.
void append_scalar(std::string& out, const nlohmann::ordered_json& value) {
  if (value.is_string())
    append_string(out, value.get_ref<const std::string&>());
  else
    out += value.dump();
}

void append_indented(std::string& out, const nlohmann::ordered_json& value, int depth) {
  // At depth 1 the items sit behind four spaces and the closing bracket behind two. The opening
  // bracket gets none, since the caller has already written what precedes it.
  const std::string inner(static_cast<std::size_t>(2 * (depth + 1)), ' ');
  const std::string outer(static_cast<std::size_t>(2 * depth), ' ');
  if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    // ordered_json walks keys in insertion order, so they are copied out and sorted by bytes here,
    // then each value is looked up by name.
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    out += "{\n";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      out += inner;
      append_string(out, keys[k]);
      out += ": ";
      append_indented(out, value.at(keys[k]), depth + 1);
      out += k + 1 < keys.size() ? ",\n" : "\n";
    }
    out += outer + "}";
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t k = 0; k < value.size(); ++k) {
      out += inner;
      append_indented(out, value[k], depth + 1);
      out += k + 1 < value.size() ? ",\n" : "\n";
    }
    out += outer + "]";
  } else {
    append_scalar(out, value);
  }
}

void append_spaced(std::string& out, const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      append_string(out, it.key());
      out += ": ";
      append_spaced(out, it.value());
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    for (std::size_t k = 0; k < value.size(); ++k) {
      if (k) out += ", ";
      append_spaced(out, value[k]);
    }
    out.push_back(']');
  } else {
    append_scalar(out, value);
  }
}

}  // namespace

nlohmann::ordered_json manifest_of(const Members& members, const std::string& made) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // The map yields ascending names, so the same members give the same list whatever order they
  // were added in.
  for (const auto& [name, bytes] : members)
    list.push_back({{"name", name}, {"sha256", sha256_hex(bytes)}, {"size", static_cast<std::int64_t>(bytes.size())}});
  return {{"made", made}, {"members", std::move(list)}, {"spec", SPEC_VERSION}};
}

std::string indented_json(const nlohmann::ordered_json& value) {
  std::string out;
  append_indented(out, value, 0);
  out.push_back('\n');
  return out;
}

std::string spaced_json_line(const nlohmann::ordered_json& value) {
  std::string out;
  append_spaced(out, value);
  out.push_back('\n');
  return out;
}

nlohmann::ordered_json head_object(std::int64_t size, const std::string& root) {
  // Through spaced_json_line, size 3 and root ab become {"size": 3, "root": "ab"}.
  return {{"size", size}, {"root", root}};
}

}  // namespace seal
