#pragma once
// The five hook command lines Connect writes into an agent tool's settings: the program's own
// start words, then one of the five tails. The agent tool hands each line to a shell, so the
// program's path is quoted for that shell: in single quotes on POSIX (where double quotes still
// let "$", backquotes and backslashes through), and in double quotes with forward slashes on
// Windows, where a path holding a character some shell there would still act on is refused.
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::connect {

// The running program as the hook lines name it.
struct OwnProgram {
  std::filesystem::path path;
  System system = this_system();
};

// The running program, as the system names its file; a system failure when it will not say.
OwnProgram running_program();

// The program's start words: its full path quoted for the tool's shell. On Windows a path
// holding $, `, ", % or ! is refused (ConnectError): "the program's folder {path} holds
// {character}, which the agent tool's shell would read as a command; install Pelorin in a
// folder without it".
std::string self_command(const OwnProgram& program);

// The start words, one blank and the tail: the session start, a lifecycle event ("compact",
// "end"), the text check before each tool call and the outside-read note after it.
std::string wake_command(const OwnProgram& program);
std::string lifecycle_command(const OwnProgram& program, std::string_view event);
std::string check_command(const OwnProgram& program);
std::string outside_read_command(const OwnProgram& program);

// A text in single quotes for a POSIX shell, each single quote inside written '\''.
std::string shell_single_quoted(std::string_view text);

}  // namespace desktop::connect
