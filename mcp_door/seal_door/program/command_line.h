#pragma once
// The door program's command line: "--root FOLDER" (or "--root=FOLDER"), falling back on the
// SEAL_ROOT the entry read, and "-h"/"--help".
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace door {

inline constexpr const char* PROGRAM = "pelorin-seal-mcp";

struct CommandLine {
  bool help = false;
  std::filesystem::path root;  // the folder to serve (when not help)
};

// The usage line.
std::string usage_text();
// The whole help text.
std::string help_text();

// The words after the program's name, with SEAL_ROOT when set and not empty. A line that
// cannot be run is a door::Error of the usage kind with the message to show after
// "pelorin-seal-mcp: error: ".
CommandLine read_command_line(const std::vector<std::string>& words, const std::optional<std::string>& seal_root);

}  // namespace door
