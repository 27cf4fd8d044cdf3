#pragma once
// The agent tools Connect knows and how each is found on disk (reading only): Claude Code in
// the home folder, and in a project folder the AGENTS.md pointer file and the rules files of
// Cursor, Windsurf and Gemini CLI. No operation finds the home folder itself: the caller hands
// it in.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::connect {

struct Tool {
  std::string id;
  std::string name;
  // The file that receives the pointer block.
  std::filesystem::path instructions;
  // The settings file that receives the hooks; none for a tool without hooks.
  std::optional<std::filesystem::path> settings;
  bool found = true;
  // What detection saw, one sentence each.
  std::vector<std::string> notes;
  // The first program file found, and every one in search order.
  std::optional<std::filesystem::path> program;
  std::vector<std::filesystem::path> programs;
  // Further settings files that can switch hooks off: read, never written.
  std::vector<std::filesystem::path> also;

  // The paragraph said before the person connects: what Connect will do with the files as
  // they are now.
  std::string adds() const;
  // What the Connect page shows of the tool.
  nlohmann::ordered_json info(bool connected) const;
};

// The rules files of other tools Connect writes a pointer into when they exist, in order.
struct RulesFile {
  const char* file;
  const char* tool;
};
inline constexpr RulesFile RULES_FILES[] = {
    {".cursorrules", "Cursor"}, {".windsurfrules", "Windsurf"}, {"GEMINI.md", "Gemini CLI"}};

// The project folder with links resolved, when it is an absolute path to an existing folder.
std::optional<std::filesystem::path> usable_project(const std::optional<std::filesystem::path>& project);

// Claude Code's program files relative to the home folder, in search order, for the system.
std::vector<std::filesystem::path> claude_program_candidates(const std::filesystem::path& home, System system);

// Claude Code first (when a home folder is given), then the project folder's tools.
std::vector<Tool> detect(const std::optional<std::filesystem::path>& home,
                         const std::optional<std::filesystem::path>& project, System system = this_system());

// The tool with this id, found again on disk. A project id names its own folder (the text
// after its last "|"). Refuses (ConnectError) "{name} was not found on this computer" for a
// tool not found and "no tool '{id}' was found" for an id no tool has.
Tool find_tool(const std::string& id, const std::optional<std::filesystem::path>& home,
               const std::optional<std::filesystem::path>& project, System system = this_system());
// The same for an id as the window sends it: a value that is not text is "no tool was named".
Tool find_tool_sent(const nlohmann::json& id, const std::optional<std::filesystem::path>& home,
                    const std::optional<std::filesystem::path>& project, System system = this_system());

}  // namespace desktop::connect
