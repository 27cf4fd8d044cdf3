/*
 * Finds the command whose name equals the first word and returns its exit code, answering help, an
 * empty command line and unknown names itself.
 */
#include "witness/lib/tools/tool.h"

namespace witness::tool {

namespace {

void usage(const std::vector<Command>& commands, const ToolIo& io, const LineSink& sink) {
  std::string names;
  for (const auto& c : commands) {
    if (!names.empty()) names += ',';
    names += c.name;
  }
  sink("usage: " + io.program + " {" + names + "} ...");
}

}  // namespace

int run_tool(const std::vector<Command>& commands, const std::vector<std::string>& words, ToolIo io) {
  if (words.empty()) {
    usage(commands, io, io.err);
    io.err(io.program + ": error: the following arguments are required: command");
    return 2;
  }
  if (words.front() == "-h" || words.front() == "--help") {
    usage(commands, io, io.out);
    io.out("");
    io.out("Tools for the people who keep a witness service.");
    io.out("");
    io.out("commands:");
    for (const auto& c : commands) {
      std::string name(c.name);
      // Pads names to 16 columns; the size test keeps the unsigned subtraction from wrapping and
      // leaves longer names one space.
      io.out("  " + name + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ') + std::string(c.help));
    }
    return 0;
  }
  for (const auto& c : commands) {
    if (c.name == words.front()) {
      // The command sees only the words after its name, and its name joins io.program so its usage
      // lines show the full call. Since io is a copy, the caller's stays unchanged.
      io.words.assign(words.begin() + 1, words.end());
      io.program += ' ';
      io.program += c.name;
      return c.run(io);
    }
  }
  usage(commands, io, io.err);
  io.err(io.program + ": error: argument command: invalid choice: '" + words.front() + "'");
  return 2;
}

}  // namespace witness::tool
