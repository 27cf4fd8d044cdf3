#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/own_program.h"

namespace desktop::connect {
namespace {

std::string forward_slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

std::string shell_single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

OwnProgram running_program() {
  const auto path = own_program_path();
  if (!path) system_failure("the system did not say where this program's file is");
  return {*path, this_system()};
}

std::string self_command(const OwnProgram& program) {
  // A backslash is a character of a POSIX file name, and a separator only on Windows.
  if (program.system != System::windows) return shell_single_quoted(program.path.string());
  const std::string path = forward_slashes(program.path.string());
  // The tool may run hooks through a bash on Windows too, or through cmd: either would act on
  // these inside double quotes.
  for (const char c : std::string_view("$`\"%!")) {
    if (path.find(c) == std::string::npos) continue;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? path : path.substr(0, slash);
    throw ConnectError(
        "the program's folder " + folder + " holds " + std::string(1, c) +
        ", which the agent tool's shell would read as a command; install Pelorin in a folder without it");
  }
  return "\"" + path + "\"";
}

std::string wake_command(const OwnProgram& program) { return self_command(program) + " lifecycle start --hook"; }

std::string lifecycle_command(const OwnProgram& program, std::string_view event) {
  return self_command(program) + " lifecycle " + std::string(event) + " --hook";
}

std::string check_command(const OwnProgram& program) { return self_command(program) + " check-text --hook"; }

std::string outside_read_command(const OwnProgram& program) { return self_command(program) + " outside-read --hook"; }

}  // namespace desktop::connect
