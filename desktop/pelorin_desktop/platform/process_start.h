#pragma once
// What the system says of another process's start, for the single-instance lock's start word:
// the raw answers only; the words are made from them by the instance folder.
#include <cstdint>
#include <optional>
#include <string>

namespace desktop {

// Whether this system has /proc (its /proc/self/stat is there).
bool proc_present();

// The bytes of /proc/{pid}/stat, or none when the process is not there or the file cannot be
// read. Never raises.
std::optional<std::string> read_proc_stat(long long pid);

// What Windows gives for a process opened with PROCESS_QUERY_LIMITED_INFORMATION: its exit code
// (STILL_ACTIVE while it runs) and its creation time's two 32-bit halves.
struct ProcessTimes {
  std::uint32_t exit_code = 0;
  std::uint32_t creation_high = 0;
  std::uint32_t creation_low = 0;
};

// Whether process_times answers on this system (Windows).
bool has_process_times();

// The process's times, or none when it cannot be opened or asked (always none off Windows).
// Never raises.
std::optional<ProcessTimes> process_times(long long pid);

}  // namespace desktop
