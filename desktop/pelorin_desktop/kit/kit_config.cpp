/*
 * Turns the kit's settings into JSON text and back, and works out from them which file names count
 * as rules. config_text and parse_config are two sides of one format, so a change to a field in
 * one needs its match in the other. read_config fetches the bytes from an adopted folder and
 * leaves judging them to parse_config. The name functions join the stored rules with those of the
 * adapter, and is_rules_path tests a path against the list rules_names makes.
 */
#include "desktop/pelorin_desktop/kit/kit_config.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/kit/kit_files.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::kit {

std::string config_text(const KitConfig& config) {
  nlohmann::json value = nlohmann::json::object();
  value["adapter"] = config.adapter;
  value["adopted_at"] = config.adopted_at;
  // null stands for the whole folder and is kept apart from an empty list, which parse_config
  // reads back as a list with nothing in it.
  value["memory"] = config.memory ? nlohmann::json(*config.memory) : nlohmann::json(nullptr);
  value["namespace"] = config.ns;
  value["rules"] = nlohmann::json::array();
  for (const RulesEntry& e : config.rules) {
    nlohmann::json entry = {{"note", e.note}, {"path", e.path}};
    // Written only when true; parse_config takes a missing field as false.
    if (e.transient) entry["transient"] = true;
    value["rules"].push_back(entry);
  }
  value["v"] = 1;
  return dump_json(value, INDENTED_SORTED_ESCAPED) + "\n";
}

namespace {

bool non_blank_text(const nlohmann::json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

}  // namespace

// Checks the shape first and fills the config after, raising KitError for what it cannot accept.
// path serves only to name the file in those messages.
KitConfig parse_config(std::string_view bytes, const std::string& path) {
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw KitError(path + " cannot be read: " + e.what());
  }
  const std::string not_one = path + " is not a kit config this version reads";
  if (!value.is_object()) throw KitError(not_one);
  const auto v = value.find("v");
  // The integer test is needed beside the comparison, because the JSON library holds 1.0 equal to
  // 1.
  if (v == value.end() || !v->is_number_integer() || *v != 1) throw KitError(not_one);
  const auto adapter = value.find("adapter");
  // An adapter this program does not know is refused here, since rules_set and transient_names
  // later work from its definition.
  if (adapter == value.end() || !adapter->is_string() || !adapter_named(adapter->get<std::string>())) {
    throw KitError(not_one);
  }
  const auto rules = value.find("rules");
  if (rules == value.end() || !rules->is_array()) throw KitError(not_one);
  const auto ns = value.find("namespace");
  if (ns == value.end() || !ns->is_string() || !kit_namespace(ns->get<std::string>())) throw KitError(not_one);
  KitConfig config;
  config.adapter = adapter->get<std::string>();
  config.ns = ns->get<std::string>();
  // Optional: when it is missing or not text, the field keeps its default and the file is still
  // accepted.
  if (const auto at = value.find("adopted_at"); at != value.end() && at->is_string()) config.adopted_at = *at;
  for (const auto& entry : *rules) {
    // The object test must come first, because value() throws on anything else. A missing path or
    // note becomes null and fails as not being text.
    if (!entry.is_object() || !non_blank_text(entry.value("path", nlohmann::json())) ||
        !non_blank_text(entry.value("note", nlohmann::json()))) {
      throw KitError(path + ": the rules list is not readable");
    }
    const auto transient = entry.find("transient");
    // Only a real true counts; the text "true" reads as false.
    config.rules.push_back({.path = entry["path"].get<std::string>(),
                            .note = entry["note"].get<std::string>(),
                            .transient = transient != entry.end() && transient->is_boolean() && *transient == true});
  }
  const auto memory = value.find("memory");
  // A file without the field is read the same way as one holding null.
  if (memory == value.end() || memory->is_null()) {
    // The whole folder.
  } else if (memory->is_array() && std::all_of(memory->begin(), memory->end(), non_blank_text)) {
    config.memory = memory->get<std::vector<std::string>>();
  } else {
    throw KitError(path + ": the memory list is not readable");
  }
  return config;
}

KitConfig read_config(const std::filesystem::path& folder) {
  const std::filesystem::path file = kit_dir(folder) / KIT_FILE;
  const std::string shown_path = file.string();
  std::string bytes;
  const ReadOutcome read = read_plain(file, bytes);
  // Told apart from other read failures so that the message can say how to adopt the folder.
  if (read.missing) {
    throw KitError(shown_path + " is not there: this folder is not adopted (pelorin adopt --for KIND FOLDER)");
  }
  if (read.problem) throw KitError(shown_path + " cannot be read: " + *read.problem);
  return parse_config(bytes, shown_path);
}

// The stored rules plus the adapter's standing names they lack, so a name the adapter gains after
// adoption is covered without rewriting the settings. Transient names are not added, just as adopt
// leaves out absent ones. The match is by note, so an outside file of the same name does not stand
// in for the one in the folder.
std::vector<RulesEntry> rules_set(const KitConfig& config) {
  std::vector<RulesEntry> set = config.rules;
  const Adapter& adapter = config.adapter_def();
  for (const std::string& name : adapter.rules) {
    if (std::find(adapter.transient.begin(), adapter.transient.end(), name) != adapter.transient.end()) continue;
    const bool have = std::any_of(set.begin(), set.end(), [&](const RulesEntry& e) { return e.note == name; });
    if (!have) set.push_back({.path = name, .note = name});
  }
  return set;
}

std::vector<std::string> transient_names(const KitConfig& config) {
  std::vector<std::string> names;
  for (const std::string& name : config.adapter_def().transient) names.push_back(folded(name));
  return names;
}

namespace {

// Both kinds of slash cut, whatever the platform: docs\a.md and docs/a.md both give a.md, and a
// path with no slash comes back whole.
std::string_view last_part(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Transient names are added here since rules_set leaves out those not stored. The sort has to come
// before unique, which only drops equal neighbours.
std::vector<std::string> rules_names(const KitConfig& config) {
  std::vector<std::string> names;
  for (const RulesEntry& e : rules_set(config)) names.push_back(folded(last_part(e.path)));
  for (const std::string& t : transient_names(config)) names.push_back(t);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// names must come from rules_names, as only rel is folded here. Just the last part is compared, so
// with rules.md in the list sub/dir/rules.md matches too, in whatever folder it lies.
bool is_rules_path(std::string_view rel, const std::vector<std::string>& names) {
  const std::string last = folded(last_part(rel));
  return std::find(names.begin(), names.end(), last) != names.end();
}

}  // namespace desktop::kit
