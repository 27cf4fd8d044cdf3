#pragma once
// An agent tool's settings file read for editing, the merge of the wanted hooks into it and
// the unmerge of exactly what one Connect added, and the hook switches that can stop every hook
// while the entries stay. The object keeps the order of its keys as read, so a file written
// back differs only where a hook went in or out.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop::connect {

// One wanted or added hook: (event, command).
using HookPair = std::pair<std::string, std::string>;

// The settings file's content as an object to edit: data is its bytes as read, none when the
// file is not there (an empty object, as are empty bytes or white space only). Refuses
// (ConnectError) bytes that are not UTF-8, text the strict reader refuses, a value that is not
// an object, a hooks value that is not an object and one of the five events not a list.
nlohmann::ordered_json load_settings(const std::filesystem::path& path, const std::optional<std::string>& data);

struct Merged {
  std::vector<HookPair> added;
  // "hooks" when the merge made the hooks object, then each event whose list it made.
  std::vector<std::string> created;
};

// Merges each wanted hook into the object in place, in order: a hook already there in exactly
// Connect's form is left and not recorded; the same command in another shape is taken out of
// its entry (an entry left empty goes) and the exact entry appended.
Merged merge_hooks(nlohmann::ordered_json& data, const std::vector<HookPair>& wanted);

// Takes out what one Connect added: for each added hook, the command from the first entry that
// holds it (the entry too when left empty); then each created event left empty and a created
// hooks object left empty. Events whose lists Connect did not create stay, even when empty.
void unmerge_hooks(nlohmann::ordered_json& data, const std::vector<HookPair>& added,
                   const std::vector<std::string>& created);

// The wanted hooks: the session start and the check always, the other three when given.
std::vector<HookPair> hooks_wanted(const std::string& wake, const std::string& check,
                                   const std::optional<std::string>& compact = std::nullopt,
                                   const std::optional<std::string>& end = std::nullopt,
                                   const std::optional<std::string>& read = std::nullopt);

// Whether the settings file is not there or holds no hooks key (Connect then asks first); false
// without a settings file. data: the bytes already read, when the caller has them (an outer
// none: read the file now).
bool has_no_hooks_key(const std::optional<std::filesystem::path>& path,
                      const std::optional<std::optional<std::string>>& data = std::nullopt);

// Whether the settings file lacks any wanted command under its event, in an entry of any shape;
// false without a settings file, true when the file cannot be read.
bool hooks_missing(const std::optional<std::filesystem::path>& settings, const std::vector<HookPair>& wanted);

// The hook switches of a settings object: every top-level key other than "hooks" whose
// lower-case form holds "hook", with its value.
std::vector<std::pair<std::string, nlohmann::ordered_json>> switches(const nlohmann::ordered_json& data);
// The switches that are on (any value but false, null, zero, "", [] and {}), sorted.
std::vector<std::string> turned_off(const std::vector<std::pair<std::string, nlohmann::ordered_json>>& found);

// Writing a JSON file of Connect's: two-space indent, keys in their order, non-ASCII as it is,
// one final line feed.
std::string dump_settings(const nlohmann::ordered_json& value);

}  // namespace desktop::connect
