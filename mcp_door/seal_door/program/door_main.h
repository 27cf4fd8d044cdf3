#pragma once
// The door program's run: read the command line, name this process's lock role, make the door
// on its folder, run the one-time copy, then serve the MCP server on standard input and output
// until the host closes them. Standard output carries only protocol messages; every other line
// goes to standard error.
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

// What the program's entry read of the environment, and where the door's program lies.
struct ProgramSettings {
  std::optional<std::string> seal_root;  // SEAL_ROOT, when set and not empty
  DoorSettings door;
};

// Streams the run uses: in is the protocol's input, out its output (each message written and
// flushed by the writer), err the lines for a person.
struct ProgramStreams {
  std::istream& in;
  std::function<void(const std::string& line)> out;
  std::ostream& err;
  std::ostream& help;  // where --help is printed
};

// The exit code: 0 when the host closed the input (or for --help), 1 for a folder that is not
// an existing folder, 2 for a command line that cannot be run.
int door_main(const std::vector<std::string>& words, const ProgramSettings& settings, ProgramStreams streams);

}  // namespace door
