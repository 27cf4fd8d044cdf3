#pragma once
// The guard record: what Connect wrote into a tool's files read back exactly as it stands, the
// settings beside it that could stop the hooks or change what they run, the programs the hooks
// run as the system would find them, and the words for what differs between two records.
// Reading never writes anything.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/env_settings.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/guard/program_search.h"

namespace desktop::guard {

// What the readings take from the program's entry and nothing else: the search paths, the home
// folder the connection record's project tools are checked against, the running program
// (its real path, when this process is the built program), the registry read and the clock.
struct GuardSetting {
  SearchSetting search{};
  std::optional<std::filesystem::path> home{};
  std::optional<std::filesystem::path> running{};
  RegistryRead registry = system_registry();
  const Clock* clock = &system_clock();
};

// The hook commands Connect wrote: the session start, the check before each tool call, and
// every other (event, command).
struct GuardHooks {
  std::string wake;
  std::string check;
  std::vector<connect::HookPair> others{};
};

// The guard record of the tool's files as they stand now; with programs false no program, no
// manifest and no user environment is read. Refuses (desktop::Error, refused) with a plain
// sentence when a file cannot be read or anything is not exactly as Connect writes it.
nlohmann::json describe(Engine& engine, const connect::Tool& tool, const GuardHooks& hooks, const GuardSetting& setting,
                        bool programs = true);

// The words of a hook command that name programs: the first word, and each later word that is
// an absolute path naming an existing file. Refuses "a hook command is empty" and "the hook
// command '{command}' cannot be read ({reason})".
std::vector<std::string> hook_words(const std::string& command);

// The program word of each hook of a record's settings items: of the first word and the later
// absolute-path words, the last one (the words before it are interpreters).
std::vector<std::string> program_words(const nlohmann::json& record);

// The search paths a hook may see: the "PATH" of the first user settings file (local first)
// whose env block sets one, else null; then for each project folder its local settings
// file's, else its shared one's, else the user's. Each once, in order. settings maps a file's
// path text to its object as read (a file not read counts as setting none).
std::vector<std::optional<std::string>> hook_search_paths(const std::vector<std::filesystem::path>& user_files,
                                                          const std::vector<std::filesystem::path>& project_folders,
                                                          const std::map<std::string, nlohmann::json>& settings);

// One entry per program word of each command and per search path ({word, search, path,
// sha256, manifest}); adds each target's full manifest to manifests when given and missing.
// Refuses "the program the Pelorin hooks run, {word}, is not found on the search path the
// hooks see, so the hooks would do nothing".
nlohmann::json hook_programs(ManifestCache& cache, const std::vector<std::string>& commands,
                             const std::vector<std::optional<std::string>>& searches, nlohmann::json* manifests,
                             const GuardSetting& setting);

// The words for what differs: "it was not recorded before" with no earlier record; else, in
// sorted key order and each once, "manifests", "env", "programs", "files", "projects" or the
// key itself; nothing when only recorded_at differs.
std::vector<std::string> guard_changes(const std::optional<nlohmann::json>& before, const nlohmann::json& after);

// A settings file read as the agent tool reads it: its object, or why it would refuse the
// file ("it is not UTF-8 text", "it is not a JSON object", or the strict reader's words). A
// file of only white space, or one not there, reads as an empty object.
struct SettingsRead {
  std::optional<nlohmann::json> value;
  std::string why;
};
SettingsRead read_settings(const std::optional<std::string>& bytes);

// The first entry under the event whose own hooks list holds a hook with exactly the command;
// none when no entry does.
const nlohmann::json* hook_entry_holding(const nlohmann::json& settings, const std::string& event,
                                         const std::string& command);

// The switches object of a settings object: every top-level key but "hooks" holding "hook" in
// any case, with its value.
nlohmann::json switches_of(const nlohmann::json& settings);

}  // namespace desktop::guard
