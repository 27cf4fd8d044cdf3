/*
 * Takes env blocks out of settings files and recorded items, and words what differs between two of
 * them as sentences for a finding. A block travels as an optional, and none compares equal to an
 * empty object. The Windows user environment goes its own way: the registry read handed in fills
 * an object with the names that are set, and that object is compared name by name with the
 * recorded one. Nothing is kept between calls.
 */
#include "desktop/pelorin_desktop/guard/env_settings.h"

#include <set>

#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/platform/user_environment.h"

namespace desktop::guard {
namespace {

using Json = nlohmann::json;

// The three interpreter variables the earlier layout kept.
constexpr std::array<std::string_view, 3> OLD_KEPT{"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP"};

// A null or a list is not empty here; it counts as a block that is there, and env_changes answers
// it with the general sentence.
bool absent_or_empty(const std::optional<Json>& block) { return !block || (block->is_object() && block->empty()); }

// Both callers skip a name missing on both sides, since two false values would read as "added".
std::string how(bool before, bool now) {
  if (!before) return "added";
  if (!now) return "taken out";
  return "changed";
}

}  // namespace

std::optional<Json> env_block(const Json& settings) {
  if (!settings.is_object()) return std::nullopt;
  const auto found = settings.find("env");
  if (found == settings.end()) return std::nullopt;
  return *found;
}

std::optional<std::string> env_path(const Json& settings) {
  const std::optional<Json> block = env_block(settings);
  if (!block || !block->is_object()) return std::nullopt;
  const auto path = block->find("PATH");
  if (path == block->end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

std::optional<Json> env_recorded(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto env = item.find("env");
  if (env != item.end()) {
    // A recorded null ends the search here, so keys of the earlier layout beside it are not read.
    if (env->is_null()) return std::nullopt;
    return *env;
  }
  Json block = Json::object();
  const auto old = item.find(std::string(OLD_INTERPRETER_ENV));
  if (old != item.end() && old->is_object()) {
    for (const std::string_view name : OLD_KEPT) {
      const auto value = old->find(std::string(name));
      if (value != old->end() && !value->is_null()) block[std::string(name)] = *value;
    }
  }
  const auto path = item.find("env_path");
  // With "interpreter_env" holding PYTHONHOME "/opt/py" and "env_path" being "/usr/bin", the block
  // becomes PYTHONHOME "/opt/py" and PATH "/usr/bin", ready to compare with a settings file's env
  // block.
  if (path != item.end() && !path->is_null()) block["PATH"] = *path;
  if (block.empty()) return std::nullopt;
  return block;
}

std::vector<std::string> env_changes(const std::string& path, const std::optional<Json>& before,
                                     const std::optional<Json>& now) {
  const std::string whole = "the env block the hooks see, in " + path + ", was changed";
  if (absent_or_empty(before) && absent_or_empty(now)) return {};
  if (before && now && canonical(*before) == canonical(*now)) return {};
  // A value that is not an object has no keys to compare, so one sentence covers the file.
  if ((before && !before->is_object()) || (now && !now->is_object())) return {whole};
  const Json empty = Json::object();
  const Json& a = before ? *before : empty;
  const Json& b = now ? *now : empty;
  // The set holds a key once though both sides have it, and gives the sentences in sorted order.
  std::set<std::string> keys;
  for (const auto& [key, value] : a.items()) keys.insert(key);
  for (const auto& [key, value] : b.items()) keys.insert(key);
  std::vector<std::string> out;
  for (const std::string& key : keys) {
    const bool had = a.contains(key);
    const bool has = b.contains(key);
    if (had && has && canonical(a.at(key)) == canonical(b.at(key))) continue;
    const std::string said = how(had, has);
    if (key == "PATH") {
      out.push_back("the search path the hooks see, set in " + path + ", was changed: PATH was " + said);
    } else {
      out.push_back("the env settings the hooks see, set in " + path + ", were changed: " + key + " was " + said);
    }
  }
  // The blocks already differed as wholes, so an empty answer would hide that.
  if (out.empty()) out.push_back(whole);
  return out;
}

RegistryRead system_registry() {
  return [](const std::vector<std::string>& names) { return read_user_environment(names); };
}

std::optional<Json> user_env(System system, const RegistryRead& read) {
  if (system != System::windows) return std::nullopt;
  const std::vector<std::string> names(USER_ENV_NAMES.begin(), USER_ENV_NAMES.end());
  const std::map<std::string, std::string> values = read(names);
  Json out = Json::object();
  for (const std::string& name : names) {
    const auto found = values.find(name);
    // A name that is not set stays out of the object, which keeps it apart from one set to empty
    // text.
    if (found != values.end()) out[name] = found->second;
  }
  return out;
}

// A side that is not an object counts as holding no names. From PATH "A" to PATH "B" with BASH_ENV
// "x", the answer is BASH_ENV added, then PATH changed.
std::vector<std::string> user_env_changes(const Json& before, const Json& after) {
  std::vector<std::string> out;
  for (const std::string_view name_view : USER_ENV_NAMES) {
    const std::string name(name_view);
    const bool had = before.is_object() && before.contains(name);
    const bool has = after.is_object() && after.contains(name);
    if (!had && !has) continue;
    if (had && has && canonical(before.at(name)) == canonical(after.at(name))) continue;
    out.push_back("the user environment every new program starts with, in HKCU\\Environment, was changed: " + name +
                  " was " + how(had, has));
  }
  return out;
}

}  // namespace desktop::guard
