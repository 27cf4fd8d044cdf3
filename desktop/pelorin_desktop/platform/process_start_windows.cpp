/*
 * Answers from a short-lived process handle; the /proc half has fixed answers.
 */
#include <windows.h>

#include "desktop/pelorin_desktop/platform/process_start.h"

namespace desktop {

bool proc_present() { return false; }

std::optional<std::string> read_proc_stat(long long) { return std::nullopt; }

bool has_process_times() { return true; }

std::optional<ProcessTimes> process_times(long long pid) {
  // Without the upper bound the cast would wrap: 4294967300 would ask about process 4.
  if (pid <= 0 || pid > static_cast<long long>(MAXDWORD)) return std::nullopt;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return std::nullopt;
  DWORD code = 0;
  FILETIME created{}, ended{}, kernel{}, user{};
  // Both calls must succeed. An ended process can still be opened while someone holds a handle to
  // it, so the exit code is needed too.
  const bool asked = GetExitCodeProcess(process, &code) && GetProcessTimes(process, &created, &ended, &kernel, &user);
  CloseHandle(process);
  if (!asked) return std::nullopt;
  return ProcessTimes{static_cast<std::uint32_t>(code), created.dwHighDateTime, created.dwLowDateTime};
}

}  // namespace desktop
