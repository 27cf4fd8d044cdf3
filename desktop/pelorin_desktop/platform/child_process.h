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
  // Standard input from the null device instead of a pipe holding input.
  bool null_input = false;
  // The child leads a session of its own (POSIX), or a process group of its own (Windows), so
  // nothing it does reaches this process's terminal or console group.
  bool own_session = false;
  // The run ends only once the child has ended and both its output streams have ended too, so
  // a launcher that exits while what it started still writes is waited for up to the limit.
  bool until_output_ends = false;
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
// ("could not start <program>: <reason>"); what the child does is only reported. On Windows a
// child has no signals: what ended it shows in its exit code (an exception's status included).
ChildResult run_child(const ChildRun& run);

// Parts both halves share, pure so they are tested on every system.

// How long to wait for the child before looking again: what is left before the deadline, at
// most cap; none once the deadline has come.
std::optional<std::chrono::milliseconds> wait_before_limit(std::chrono::steady_clock::time_point deadline,
                                                           std::chrono::steady_clock::time_point now,
                                                           std::chrono::milliseconds cap);

// The child's environment as one Windows environment block, still UTF-8: the entries sorted by
// name as the system keeps them (letters compared as capitals, a stable sort, so a name given
// twice keeps its order), each ended by a NUL and the block by one more. An empty entry would
// end the block early and is left out; an entry holding a NUL is cut there, as it is on POSIX.
// No entries give the two NULs of an empty block.
std::string environment_block(const std::vector<std::string>& entries);

}  // namespace desktop
