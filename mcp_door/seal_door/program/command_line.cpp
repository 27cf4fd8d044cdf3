/*
 * Reads the words in one pass and judges most of them only afterwards, so the outcome follows a
 * fixed order. A --root without its folder is refused during the pass, even beside --help; then
 * help wins over unknown words, and those over a missing folder.
 */
#include "mcp_door/seal_door/program/command_line.h"

#include "mcp_door/seal_door/core/errors.h"

namespace door {

std::string usage_text() { return std::string("usage: ") + PROGRAM + " [-h] [--root ROOT]\n"; }

std::string help_text() {
  return usage_text() +
         "\n"
         "MCP door for one seal store, stdio.\n"
         "\n"
         "options:\n"
         "  -h, --help   show this help message and exit\n"
         "  --root ROOT  the engine folder (default: SEAL_ROOT)\n";
}

CommandLine read_command_line(const std::vector<std::string>& words, const std::optional<std::string>& seal_root) {
  CommandLine line;
  std::optional<std::string> root;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-h" || word == "--help") {
      line.help = true;
    } else if (word == "--root") {
      // A next word that starts with a dash counts as another option, except a lone "-"; a folder
      // named "-x" has to be given as --root=-x.
      if (i + 1 >= words.size() || (words[i + 1].starts_with("-") && words[i + 1] != "-"))
        throw Error(ErrorKind::usage, "argument --root: expected one argument");
      root = words[++i];
    } else if (word.starts_with("--root=")) {
      root = word.substr(7);
    } else {
      unknown.push_back(word);
    }
  }
  if (line.help) return line;
  if (!unknown.empty()) {
    std::string listed;
    for (const std::string& u : unknown) listed += (listed.empty() ? "" : " ") + u;
    throw Error(ErrorKind::usage, "unrecognized arguments: " + listed);
  }
  // An empty --root= counts as given, so SEAL_ROOT does not stand in for it and the next line
  // refuses.
  if (!root && seal_root) root = seal_root;
  if (!root || root->empty()) throw Error(ErrorKind::usage, "name the engine folder with --root or SEAL_ROOT");
  line.root = *root;
  return line;
}

}  // namespace door
