#pragma once
// The connect step's own command line, pelorin-seal-mcp-connect: one JSON configuration under
// mcpServers, written or undone after showing the change. No delivered program starts it; a
// person runs it by hand.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/door_connect/door_command.h"

namespace desktop::door_connect {

inline constexpr const char* STEP_PROGRAM = "pelorin-seal-mcp-connect";

// What the program's entry found: the home folder (HOME), the running program with the search
// path, the system's identifier, and standard input (none when the process has none).
struct StepSettings {
  std::optional<std::string> home;
  RunningProgram running;
  std::string platform;
  const Clock* clock = nullptr;
  std::istream* input = nullptr;
};

// The words after the program's name; the exit code. What the step shows goes to out, a
// refusal and a usage error to err.
int step_main(const std::vector<std::string>& words, const StepSettings& settings, std::ostream& out,
              std::ostream& err);

// One answer read at a prompt: trimmed of blanks and lower-cased, only "y" is a yes.
bool prompt_yes(const std::string& answer);

}  // namespace desktop::door_connect
