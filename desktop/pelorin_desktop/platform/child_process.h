#pragma once
// A child process run to its end within a time limit, its standard output and standard error
// captured whole. The scheduler's tool, the witness client and the process-start probe run
// through here. A child still running at the limit is stopped with every process it started.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

struct ChildRun {
  // The program (a path: no search is made) and its arguments; program[0] is its path.
  std::vector<std::string> program;
  // The child's whole environment as NAME=VALUE texts; none: the child inherits this process's.
  std::optional<std::vector<std::string>> environment;
  // What the child reads on standard input; it sees the end of input after it.
  std::string input;
  // The child's working folder; none: this process's.
  std::optional<std::filesystem::path> folder;
  std::chrono::milliseconds time_limit{30000};
};

struct ChildResult {
  // The exit code when the child exited; none when a signal ended it or it was stopped.
  std::optional<int> exit_code;
  // The signal that ended it, when one did.
  std::optional<int> signal;
  // The time limit ran out and the child was stopped.
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs the child. A child that cannot be started is a desktop::Error of the system kind
// ("could not start <program>: <reason>"); what the child does is only reported.
ChildResult run_child(const ChildRun& run);

}  // namespace desktop
