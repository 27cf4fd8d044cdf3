#pragma once
// The witness library's tool commands, which the people who keep a witness service run
// (never the desktop program). Each command takes the words after its name and what the
// program's entry read for it, prints its lines and gives its exit code.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace witness::tool {

using LineSink = std::function<void(const std::string&)>;

struct ToolIo {
  std::string program;             // the program's name, for usage lines
  std::vector<std::string> words;  // the words after the command's name
  LineSink out;                    // result lines
  LineSink err;                    // usage errors
  std::chrono::sys_seconds now;    // the time now, read once at the entry
  std::filesystem::path scratch;   // where private scratch folders may be made
};

struct Command {
  std::string_view name;
  std::string_view help;
  int (*run)(const ToolIo&);
};

// Runs the command the first word names, or prints the usage: exit 2 for an unknown or
// missing command, 0 for help.
int run_tool(const std::vector<Command>& commands, const std::vector<std::string>& words, ToolIo io);

// The tool commands.
int client_floor_command(const ToolIo& io);
// verify-export FOLDER [--key-id HEX] [--earlier FOLDER] [--expect CHAIN] [--cosigners FILE]:
// exit 0 with "OK", 1 with problem lines, 2 for a folder, option or earlier copy refused.
int verify_export_command(const ToolIo& io);

}  // namespace witness::tool
