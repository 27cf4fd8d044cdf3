#pragma once
// The starting files and folders setup makes in a new engine folder, with their texts, and the
// file an agent reads first.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::templates {

// The agent's instructions, and the memory index with its byte cap still a placeholder.
extern const std::string_view INSTRUCTIONS;
extern const std::string_view MEMORY_INDEX;

struct StartingFile {
  std::string_view path;  // relative to the engine folder
  std::string_view text;  // with the placeholders $person, $agent and $cap
};

// The starting files in the order setup writes them, and the starting folders.
extern const std::array<StartingFile, 8> FILES;
inline constexpr std::array<std::string_view, 2> FOLDERS{"memory/facts", "sealed"};

// The instruction files setup starts, and the one of folders set up before them.
inline constexpr std::array<std::string_view, 2> SPINE{"AGENTS.md", "CLAUDE.md"};
inline constexpr std::string_view OLD_INSTRUCTIONS = "INSTRUCTIONS.md";

// The text with $person, $agent and $cap filled in, as UTF-8. Each placeholder is filled once,
// left to right: a dollar sign inside a name is written as it is.
std::string render(std::string_view text, std::string_view person, std::string_view agent);

// "AGENTS.md", or "INSTRUCTIONS.md" when AGENTS.md is not a file and INSTRUCTIONS.md is.
std::string instructions_file(const Engine& engine);

}  // namespace desktop::templates
