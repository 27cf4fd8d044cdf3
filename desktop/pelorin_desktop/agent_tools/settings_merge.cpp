/*
 * Turns an agent tool's settings bytes into a key-ordered JSON object, puts Connect's hook
 * commands into it and later takes the same ones out. load_settings is the gate: it checks the
 * shapes that merge_hooks then indexes without looking, so a merge should run on its result.
 * merge_hooks returns the pairs it added and the keys it created, and unmerge_hooks needs both
 * lists to know what to undo. Merge and unmerge change only the object in memory; dump_settings
 * gives the text, and writing it is the caller's step.
 */
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"

#include <algorithm>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::connect {
namespace {

using Json = nlohmann::ordered_json;

// Takes in \v and \f, which JSON does not count as white space, so a file of nothing else reads as
// empty settings and not as broken JSON. No bytes at all answer true as well.
bool only_white_space(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// Equal as JSON values, whatever the order of keys.
bool same_value(const Json& a, const Json& b) { return nlohmann::json(a) == nlohmann::json(b); }

// The tests stand in this order because get_ref throws on a value that is not a string; a hook of
// an unexpected shape in the file answers false instead.
bool holds_command(const Json& hook, std::string_view command) {
  if (!hook.is_object()) return false;
  const auto c = hook.find("command");
  return c != hook.end() && c->is_string() && c->get_ref<const std::string&>() == command;
}

// Takes every hook object running the command out of the entry's hooks list; says whether
// any was there.
bool take_command_out(Json& entry, std::string_view command) {
  if (!entry.is_object()) return false;
  const auto hooks = entry.find("hooks");
  if (hooks == entry.end() || !hooks->is_array()) return false;
  Json kept = Json::array();
  bool found = false;
  // Hooks running other commands move to a new array in their old order. Every match is dropped,
  // so a command listed twice in one entry goes in a single call.
  for (auto& hook : *hooks) {
    if (holds_command(hook, command)) {
      found = true;
    } else {
      kept.push_back(std::move(hook));
    }
  }
  *hooks = std::move(kept);
  return found;
}

// False when there is no hooks list, so an entry of some other shape is not taken for one that was
// emptied.
bool is_empty_hooks(const Json& entry) {
  const auto hooks = entry.find("hooks");
  return hooks != entry.end() && hooks->is_array() && hooks->empty();
}

}  // namespace

Json load_settings(const std::filesystem::path& path, const std::optional<std::string>& data) {
  if (!data || only_white_space(*data)) return Json::object();
  const std::string text = text_of(path, *data);
  Json value;
  // text_of stays outside the try because its refusal already names the path; wrapped here, the
  // message would name it twice.
  try {
    value = strict_json_ordered(text);
  } catch (const Error& e) {
    throw ConnectError(path.string() + ": " + std::string(REFUSED) + ", since " + e.what() +
                       "; Pelorin will not edit it");
  }
  if (!value.is_object()) {
    throw ConnectError(path.string() + ": " + std::string(REFUSED) +
                       ", since it is not a JSON object; Pelorin will not edit it");
  }
  const auto hooks = value.find("hooks");
  if (hooks != value.end()) {
    if (!hooks->is_object()) throw ConnectError(path.string() + ": hooks is not an object; Pelorin will not edit it");
    // Only the events in HOOK_EVENTS are checked. Another key under hooks may hold any value and
    // passes through untouched.
    for (const HookEvent& e : HOOK_EVENTS) {
      const auto list = hooks->find(std::string(e.event));
      if (list != hooks->end() && !list->is_array()) {
        throw ConnectError(path.string() + ": hooks " + std::string(e.event) +
                           " is not a list; Pelorin will not edit it");
      }
    }
  }
  return value;
}

// Say SessionStart has one entry with hooks [A, W] and W is wanted: the entry keeps [A], the
// canonical entry for W goes to the end of the list, and added gains (SessionStart, W). Had the
// entry held W alone, it would be dropped. A second merge finds the canonical entry and records
// nothing, so its empty result must not replace the first record, which the unmerge needs.
Merged merge_hooks(Json& data, const std::vector<HookPair>& wanted) {
  Merged merged;
  if (!data.contains("hooks")) {
    data["hooks"] = Json::object();
    merged.created.emplace_back("hooks");
  }
  Json& hooks = data["hooks"];
  for (const auto& [event, command] : wanted) {
    if (!hooks.contains(event)) {
      hooks[event] = Json::array();
      merged.created.push_back(event);
    }
    // Taken after the insert above: ordered_json keeps its members in a vector, so adding an event
    // can move the other lists and leave an older reference dangling.
    Json& list = hooks[event];
    const Json canonical = hook_entry(event, command);
    if (std::any_of(list.begin(), list.end(), [&](const Json& e) { return same_value(e, canonical); })) continue;
    Json kept = Json::array();
    for (auto& entry : list) {
      const bool touched = take_command_out(entry, command);
      // Both halves are needed: an entry whose hooks list was already empty before the merge was
      // not touched, so it stays.
      if (!(touched && is_empty_hooks(entry))) kept.push_back(std::move(entry));
    }
    kept.push_back(canonical);
    list = std::move(kept);
    merged.added.emplace_back(event, command);
  }
  return merged;
}

void unmerge_hooks(Json& data, const std::vector<HookPair>& added, const std::vector<std::string>& created) {
  if (!data.is_object()) return;
  const auto found = data.find("hooks");
  if (found == data.end() || !found->is_object()) return;
  Json& hooks = *found;
  for (const HookPair& pair : added) {
    const std::string& event = pair.first;
    const std::string& command = pair.second;
    const auto list = hooks.find(event);
    if (list == hooks.end() || !list->is_array()) continue;
    for (auto entry = list->begin(); entry != list->end(); ++entry) {
      if (!entry->is_object()) continue;
      const auto inner = entry->find("hooks");
      if (inner == entry->end() || !inner->is_array()) continue;
      if (std::none_of(inner->begin(), inner->end(), [&](const Json& h) { return holds_command(h, command); })) {
        continue;
      }
      take_command_out(*entry, command);
      // The erase invalidates the loop's iterator, so the break must follow it. The break also
      // limits the removal to one entry for each added pair; the same command in a later entry
      // stays.
      if (is_empty_hooks(*entry)) list->erase(entry);
      break;
    }
  }
  for (const std::string& name : created) {
    // merge_hooks records "hooks" before the events, but the object can be empty only once its
    // created events are gone, so it is left for the last step.
    if (name == "hooks") continue;
    const auto list = hooks.find(name);
    if (list != hooks.end() && list->is_array() && list->empty()) hooks.erase(list);
  }
  if (std::find(created.begin(), created.end(), "hooks") != created.end() && hooks.empty()) data.erase("hooks");
}

std::vector<HookPair> hooks_wanted(const std::string& wake, const std::string& check,
                                   const std::optional<std::string>& compact, const std::optional<std::string>& end,
                                   const std::optional<std::string>& read) {
  std::vector<HookPair> wanted{{"SessionStart", wake}, {"PreToolUse", check}};
  if (compact) wanted.emplace_back("PreCompact", *compact);
  if (end) wanted.emplace_back("SessionEnd", *end);
  if (read) wanted.emplace_back("PostToolUse", *read);
  return wanted;
}

bool has_no_hooks_key(const std::optional<std::filesystem::path>& path,
                      const std::optional<std::optional<std::string>>& data) {
  if (!path) return false;
  // An inner none means the caller looked and found no file; only an outer none leads to a read
  // here. Bytes that load_settings refuses end in its ConnectError, not in an answer.
  const std::optional<std::string> bytes = data ? *data : read_outside(*path);
  if (!bytes) return true;
  return !load_settings(*path, bytes).contains("hooks");
}

bool hooks_missing(const std::optional<std::filesystem::path>& settings, const std::vector<HookPair>& wanted) {
  if (!settings) return false;
  Json data;
  try {
    data = load_settings(*settings, read_outside(*settings));
  } catch (const Error&) {
    return true;
  }
  const auto hooks = data.find("hooks");
  if (hooks == data.end()) return true;
  for (const auto& [event, command] : wanted) {
    const auto list = hooks->find(event);
    if (list == hooks->end() || !has_command(*list, command)) return true;
  }
  return false;
}

std::vector<std::pair<std::string, Json>> switches(const Json& data) {
  std::vector<std::pair<std::string, Json>> found;
  if (!data.is_object()) return found;
  for (const auto& [key, value] : data.items()) {
    if (key == "hooks") continue;
    std::string lower = key;
    // Lowers ASCII letters only, whatever the locale: "disableAllHooks" is searched as
    // "disableallhooks" and matches, while the result keeps the key as spelled.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower.find("hook") != std::string::npos) found.emplace_back(key, value);
  }
  return found;
}

std::vector<std::string> turned_off(const std::vector<std::pair<std::string, Json>>& found) {
  std::vector<std::string> on;
  for (const auto& [key, value] : found) {
    // Text is off only when empty, so the string "false" counts as on. Numbers are compared as
    // double, which makes 0 and 0.0 both off.
    const bool off = value.is_null() || (value.is_boolean() && !value.get<bool>()) ||
                     (value.is_number() && value.get<double>() == 0) ||
                     (value.is_string() && value.get_ref<const std::string&>().empty()) ||
                     (value.is_array() && value.empty()) || (value.is_object() && value.empty());
    if (!off) on.push_back(key);
  }
  std::sort(on.begin(), on.end());
  return on;
}

std::string dump_settings(const Json& value) { return dump_json(value, INDENTED_RAW) + "\n"; }

}  // namespace desktop::connect
