/*
 * Reads a tool's instructions and settings files back, checks them against what Connect would
 * write, and builds one JSON record of them and of the programs behind the hooks. describe drives
 * the work: it reads the files first, keeping each settings object by path in one map, then
 * hook_search_paths draws the search paths from that map and hook_programs resolves and hashes the
 * hooks' programs along them. Building stops at the first refusal, so no half-filled record is
 * returned. guard_changes names what differs between two records, while program_words and
 * read_settings take bad input without refusing.
 */
#include "desktop/pelorin_desktop/guard/guard_record.h"

#include <algorithm>
#include <set>

#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/shell_words.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::guard {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A look that fails counts the same as a file that is not there, so an unreadable path is never
// taken for a program.
bool names_existing_file(const std::string& word) {
  std::error_code ec;
  const auto look = look_following(fs::path(word), ec);
  return !ec && look && look->kind == EntryLook::Kind::plain;
}

// A leading slash counts on every system; drive paths such as C:/x and double-backslash paths
// count on Windows only. A bare "C:" is too short, so it is not absolute.
bool absolute_text(const std::string& word) {
  if (word.starts_with('/')) return true;
  if (this_system() != System::windows) return false;
  return (word.size() >= 3 && word[1] == ':' && (word[2] == '/' || word[2] == '\\')) || word.starts_with("\\\\");
}

// The hooks Connect wrote, in the order they are recorded.
std::vector<connect::HookPair> recorded_order(const GuardHooks& hooks) {
  // The order is fixed here rather than taken from hooks.others, because guard_changes compares
  // the recorded array in order and a mere reshuffle would otherwise show as a change. An event
  // outside the three listed is not recorded.
  std::vector<connect::HookPair> all{{"SessionStart", hooks.wake}, {"PreToolUse", hooks.check}};
  for (const std::string_view event : {"PreCompact", "SessionEnd", "PostToolUse"}) {
    for (const auto& [e, command] : hooks.others) {
      if (e == event) all.emplace_back(e, command);
    }
  }
  return all;
}

// Gathers every switch that is on into one refusal, joined by commas, instead of stopping at the
// first.
void refuse_switches(const nlohmann::ordered_json& data, const fs::path& path) {
  const std::vector<std::string> on = connect::turned_off(connect::switches(data));
  if (on.empty()) return;
  std::string names;
  for (const std::string& name : on) names += (names.empty() ? "" : ", ") + name;
  refuse(names + " in " + path.string() + " can stop the hooks from running");
}

Json record_optional(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// A switches item: read strictly, refused when a switch is on.
Json switches_item(const fs::path& path, bool project, std::map<std::string, Json>& read) {
  const std::optional<std::string> bytes = connect::read_outside(path);
  const nlohmann::ordered_json data = connect::load_settings(path, bytes);
  refuse_switches(data, path);
  const Json value(data);
  // Kept under the path's text, the key hook_search_paths later looks the file up by.
  read[path.string()] = value;
  Json item = {{"path", path.string()},
               {"kind", "switches"},
               {"switches", switches_of(value)},
               {"env", env_block(value).value_or(Json(nullptr))},
               {"sha256", record_optional(file_sha(bytes))}};
  // The key is set only for project files; guard_changes splits the files by it to tell "projects"
  // from "files".
  if (project) item["project"] = true;
  return item;
}

Json instructions_item(Engine& engine, const fs::path& path) {
  const std::optional<std::string> bytes = connect::read_outside(path);
  if (!bytes) refuse(path.string() + " is not there");
  const std::string text = connect::text_of(path, *bytes);
  const std::optional<connect::BlockSpan> span = connect::find_block(text);
  if (!span) refuse("the Pelorin block is not in " + path.string());
  const std::string block = text.substr(span->begin, span->end - span->begin);
  // The expected block is built with the line end found in this text, so a file with other line
  // ends is compared in its own form.
  if (block != connect::pointer_block(engine, connect::line_end(text))) {
    refuse("the Pelorin block in " + path.string() + " is not as Connect writes it");
  }
  return {{"path", path.string()}, {"kind", "instructions"}, {"block", block}};
}

Json settings_item(const fs::path& path, const GuardHooks& hooks, std::map<std::string, Json>& read) {
  const std::optional<std::string> bytes = connect::read_outside(path);
  const nlohmann::ordered_json data = connect::load_settings(path, bytes);
  const Json value(data);
  Json recorded = Json::array();
  for (const auto& [event, command] : recorded_order(hooks)) {
    // The pointer reaches into value, which therefore has to stay alive and unchanged through this
    // loop.
    const Json* entry = hook_entry_holding(value, event, command);
    if (!entry) refuse("the Pelorin " + event + " hook is not in " + path.string());
    // The whole entry has to match, not just the command, so an added or altered field in it
    // refuses too. Both sides are plain Json, whose object keys are sorted, so the key order in
    // the file makes no difference.
    if (*entry != Json(connect::hook_entry(event, command))) {
      refuse("the Pelorin " + event + " hook in " + path.string() + " is not as Connect writes it");
    }
    recorded.push_back({{"event", event}, {"command", command}, {"entry", *entry}});
  }
  refuse_switches(data, path);
  read[path.string()] = value;
  return {{"path", path.string()},
          {"kind", "settings"},
          {"hooks", recorded},
          {"switches", switches_of(value)},
          {"env", env_block(value).value_or(Json(nullptr))},
          {"sha256", record_optional(file_sha(bytes))}};
}

bool record_white_space(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

}  // namespace

// Returns a pointer into settings, valid only while that object lives unchanged. Parts of the
// wrong shape are passed over, so a malformed entry does not hide a good one after it.
const Json* hook_entry_holding(const Json& settings, const std::string& event, const std::string& command) {
  const auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return nullptr;
  const auto list = hooks->find(event);
  if (list == hooks->end() || !list->is_array()) return nullptr;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    const auto inner = entry.find("hooks");
    if (inner == entry.end() || !inner->is_array()) continue;
    for (const Json& hook : *inner) {
      if (hook.is_object() && hook.value("command", Json()) == command) return &entry;
    }
  }
  return nullptr;
}

// The first word is kept without a look at the disk, since it may be a bare name still to be found
// on a search path. For "python3 /opt/a.py wake" the result is python3 and /opt/a.py if that file
// exists, and python3 alone if it does not.
std::vector<std::string> hook_words(const std::string& command) {
  const ShellWords split = split_shell_words(command);
  if (split.error) refuse("the hook command '" + command + "' cannot be read (" + *split.error + ")");
  if (split.words.empty()) refuse("a hook command is empty");
  std::vector<std::string> words{split.words.front()};
  for (std::size_t i = 1; i < split.words.size(); ++i) {
    if (absolute_text(split.words[i]) && names_existing_file(split.words[i])) words.push_back(split.words[i]);
  }
  return words;
}

// Unlike hook_words this neither looks at the disk nor refuses, so a record still names its
// program after the file is gone. "python3 /opt/a.py wake" gives /opt/a.py, and a command that
// cannot be split is skipped. Hooks sharing a program give it once.
std::vector<std::string> program_words(const Json& record) {
  std::vector<std::string> out;
  const auto files = record.find("files");
  if (files == record.end() || !files->is_array()) return out;
  for (const Json& item : *files) {
    if (!item.is_object() || item.value("kind", Json()) != "settings") continue;
    const auto hooks = item.find("hooks");
    if (hooks == item.end() || !hooks->is_array()) continue;
    for (const Json& hook : *hooks) {
      if (!hook.is_object() || !hook.contains("command") || !hook["command"].is_string()) continue;
      const ShellWords split = split_shell_words(hook["command"].get<std::string>());
      if (split.error || split.words.empty()) continue;
      std::string last = split.words.front();
      for (std::size_t i = 1; i < split.words.size(); ++i) {
        if (absolute_text(split.words[i])) last = split.words[i];
      }
      if (std::find(out.begin(), out.end(), last) == out.end()) out.push_back(last);
    }
  }
  return out;
}

std::vector<std::optional<std::string>> hook_search_paths(const std::vector<fs::path>& user_files,
                                                          const std::vector<fs::path>& project_folders,
                                                          const std::map<std::string, Json>& settings) {
  const auto path_of = [&](const fs::path& file) -> std::optional<std::string> {
    const auto found = settings.find(file.string());
    if (found == settings.end()) return std::nullopt;
    return env_path(found->second);
  };
  std::optional<std::string> user;
  for (const fs::path& file : user_files) {
    if ((user = path_of(file))) break;
  }
  // The user's path goes in first even when it is none, so the list is never empty and
  // hook_programs tries each word at least once. With no user path, one project setting /a/bin and
  // another setting nothing, the result is none, then /a/bin.
  std::vector<std::optional<std::string>> out{user};
  for (const fs::path& folder : project_folders) {
    std::optional<std::string> seen = path_of(folder / ".claude" / "settings.local.json");
    if (!seen) seen = path_of(folder / ".claude" / "settings.json");
    if (!seen) seen = user;
    if (std::find(out.begin(), out.end(), seen) == out.end()) out.push_back(seen);
  }
  return out;
}

Json hook_programs(ManifestCache& cache, const std::vector<std::string>& commands,
                   const std::vector<std::optional<std::string>>& searches, Json* manifests,
                   const GuardSetting& setting) {
  Json out = Json::array();
  // Keyed by word and search path together: a program shared by two commands is resolved and
  // hashed once per path, but the same word on another path is looked up again, as it may lead to
  // a different file.
  std::set<std::pair<std::string, std::optional<std::string>>> done;
  for (const std::string& command : commands) {
    for (const std::string& word : hook_words(command)) {
      for (const std::optional<std::string>& search : searches) {
        if (!done.emplace(word, search).second) continue;
        const std::string not_found = "the program the Pelorin hooks run, " + word +
                                      ", is not found on the search path the hooks see, so the " +
                                      "hooks would do nothing";
        const std::optional<fs::path> path = resolve(word, search, setting.search);
        if (!path) refuse(not_found);
        // A program that is found but cannot be hashed refuses with the same sentence as one not
        // found.
        const std::optional<std::string> sha = program_sha(*path);
        if (!sha) refuse(not_found);
        const std::string target = manifest_target(*path, setting.running);
        // Several words can share a target, so its manifest is built only the first time. Without
        // a manifests object the entry still names the target.
        if (manifests && !manifests->contains(target)) {
          (*manifests)[target] = Json::parse(manifest(cache, fs::path(target)).to_json().dump());
        }
        out.push_back({{"word", word},
                       {"search", record_optional(search)},
                       {"path", path->string()},
                       {"sha256", *sha},
                       {"manifest", target}});
      }
    }
  }
  return out;
}

Json describe(Engine& engine, const connect::Tool& tool, const GuardHooks& hooks, const GuardSetting& setting,
              bool programs) {
  // Filled by settings_item and switches_item below and read by hook_search_paths, so all files
  // have to be read before the search paths are worked out.
  std::map<std::string, Json> read;
  Json files = Json::array();
  files.push_back(instructions_item(engine, tool.instructions));
  if (tool.settings) files.push_back(settings_item(*tool.settings, hooks, read));
  for (const fs::path& other : tool.also) files.push_back(switches_item(other, false, read));
  if (tool.settings) {
    for (const fs::path& project : connect::project_settings(engine, setting.home)) {
      files.push_back(switches_item(project, true, read));
    }
  }
  Json record = {{"v", 1},         {"tool", tool.id},   {"name", tool.name}, {"connected", true},
                 {"files", files}, {"trace_cleared", 0}};
  if (programs) {
    Json manifests = Json::object();
    Json found = Json::array();
    if (tool.settings) {
      // The also files go ahead of the main settings file because hook_search_paths takes the
      // first one that sets a path.
      std::vector<fs::path> user_files = tool.also;
      user_files.push_back(*tool.settings);
      const auto searches = hook_search_paths(user_files, connect::project_folders(engine, setting.home), read);
      // Only the wake and check commands are resolved here; the other hooks are recorded in the
      // settings item but their programs are not looked up.
      found = hook_programs(engine.kept().manifests.get(), {hooks.wake, hooks.check}, searches, &manifests, setting);
    }
    std::vector<fs::path> own = tool.programs;
    if (own.empty() && tool.program) own.push_back(*tool.program);
    Json listed = Json::array();
    for (const fs::path& program : own) {
      // The tool's own programs are optional: one that is not a plain file or cannot be hashed is
      // left out, where a missing hook program refuses.
      if (!connect::is_plain_file(program)) continue;
      const std::optional<std::string> sha = program_sha(program);
      if (sha) listed.push_back({{"path", program.string()}, {"sha256", *sha}});
    }
    record["programs"] = listed;
    record["hook_programs"] = found;
    record["manifests"] = manifests;
    if (tool.settings) {
      if (std::optional<Json> env = user_env(setting.search.system, setting.registry)) record["user_env"] = *env;
    }
  } else {
    // hook_programs, manifests and user_env stay absent here, so guard_changes between such a
    // record and a full one reports "programs" and "manifests" though no file changed.
    record["programs"] = Json::array();
  }
  record["recorded_at"] = utc_micro_text(setting.clock->now());
  return record;
}

std::vector<std::string> guard_changes(const std::optional<Json>& before, const Json& after) {
  if (!before) return {"it was not recorded before"};
  Json a = *before;
  Json b = after;
  // The time differs on each recording, so it is taken out of both copies before anything is
  // compared.
  if (a.is_object()) a.erase("recorded_at");
  if (b.is_object()) b.erase("recorded_at");
  if (!a.is_object() || !b.is_object())
    return canonical(a) == canonical(b) ? std::vector<std::string>{} : std::vector<std::string>{"files"};
  std::set<std::string> keys;
  for (const auto& [key, value] : a.items()) keys.insert(key);
  for (const auto& [key, value] : b.items()) keys.insert(key);
  std::vector<std::string> words;
  const auto add = [&](const std::string& word) {
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  };
  // A value that is not an array is returned whole for the plain half and as an empty array for
  // the project half, so damage to the list shows as "files".
  const auto split_files = [](const Json& value, bool projects) {
    Json out = Json::array();
    if (!value.is_array()) return projects ? out : value;
    for (const Json& item : value) {
      const bool project = item.is_object() && item.value("project", false) == true;
      if (project == projects) out.push_back(item);
    }
    return out;
  };
  for (const std::string& key : keys) {
    const Json x = a.contains(key) ? a[key] : Json();
    const Json y = b.contains(key) ? b[key] : Json();
    // Presence is compared as well as the text, because a missing key and a null one both read as
    // null here. If only hook_programs and manifests differ, the words are "programs", then
    // "manifests", as the keys are visited in sorted order.
    if (a.contains(key) == b.contains(key) && canonical(x) == canonical(y)) continue;
    if (key == "manifests") {
      add("manifests");
    } else if (key == "user_env") {
      add("env");
    } else if (key == "programs" || key == "hook_programs") {
      add("programs");
    } else if (key == "files") {
      if (canonical(split_files(x, false)) != canonical(split_files(y, false))) add("files");
      if (canonical(split_files(x, true)) != canonical(split_files(y, true))) add("projects");
    } else {
      add(key);
    }
  }
  return words;
}

SettingsRead read_settings(const std::optional<std::string>& bytes) {
  // A missing file, an empty one and a blank one all give an empty object, so callers see no
  // settings rather than an error.
  if (!bytes || record_white_space(*bytes)) return {Json::object(), ""};
  // Checked ahead of the parse so that bad bytes get their own sentence instead of the JSON
  // reader's.
  if (!decode_utf8(*bytes)) return {std::nullopt, "it is not UTF-8 text"};
  Json value;
  try {
    value = strict_json(*bytes);
  } catch (const Error& e) {
    return {std::nullopt, e.what()};
  }
  if (!value.is_object()) return {std::nullopt, "it is not a JSON object"};
  return {std::move(value), ""};
}

Json switches_of(const Json& settings) {
  Json out = Json::object();
  // connect::switches works on the ordered kind of JSON, so the object is converted on the way in
  // and each value on the way out.
  for (const auto& [key, value] : connect::switches(nlohmann::ordered_json(settings))) out[key] = Json(value);
  return out;
}

}  // namespace desktop::guard
