#pragma once
// The start word of a process: the time the system gives for its start, the same each time it
// is read for one process, so that a process number in app.lock is believed only for the very
// process that wrote it. "proc:" and the start in clock ticks from /proc; on Windows "win:" and
// the creation time; elsewhere "ps:" and what ps says of its start.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/platform/process_start.h"

namespace desktop {

// The start word of the running process pid, or none: for a number 0 or below, a process that
// does not run or has ended, and any failure on the way. Never raises.
std::optional<std::string> process_started(long long pid);

// The word from the text of /proc/{pid}/stat: "proc:" and the 20th field after the last ")";
// none when the state (the first field after it) is "Z" or "X", or the field is not there.
std::optional<std::string> proc_start_word(std::string_view stat);

// The process still running on Windows reports this exit code.
inline constexpr std::uint32_t STILL_ACTIVE_CODE = 259;
// The access the probe asks for when it opens the process.
inline constexpr std::uint32_t QUERY_LIMITED_ACCESS = 0x1000;

// The word from Windows' answer: "win:" and the creation time's halves joined into one
// unsigned 64-bit number; none without an answer or for a process no longer active.
std::optional<std::string> windows_start_word(const std::optional<ProcessTimes>& times);

// The ps programs tried, in order, by their absolute paths: the search path is never used, so
// nothing the environment names first is run.
inline constexpr std::array<std::string_view, 2> PS_PROGRAMS = {"/bin/ps", "/usr/bin/ps"};
inline constexpr std::chrono::milliseconds PS_TIME_LIMIT{5000};

// The run of ps asking for pid's start: "-o lstart= -p {pid}", in the C locale and UTC.
ChildRun ps_run(const std::filesystem::path& program, long long pid);

// The word from ps's run: "ps:" and its output's words joined by "_", when it exited 0 in time
// with output; none otherwise.
std::optional<std::string> ps_start_word(const ChildResult& result);

// The seams of the ps probe: how a child is run, and whether a program is there.
using ChildRunner = std::function<ChildResult(const ChildRun&)>;
using ProgramThere = std::function<bool(const std::filesystem::path&)>;

// The ps probe: the first of PS_PROGRAMS that is there, run through run; none when neither is
// there, the run fails or raises.
std::optional<std::string> ps_started(long long pid, const ChildRunner& run, const ProgramThere& there);

}  // namespace desktop
