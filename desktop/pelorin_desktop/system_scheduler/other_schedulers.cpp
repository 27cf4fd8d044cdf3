/*
 * Chooses the scheduler backend for a platform and holds the two backends that have no scheduling
 * behind them. Every create, list and remove of the Mac and Linux classes throws NotBuiltYet with
 * its system's sentence, so making one succeeds and the first call on it fails. app_command gives
 * the program words for a scheduled task.
 */
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/own_program.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

namespace desktop {

namespace {

constexpr std::string_view MAC_NOT_BUILT = "scheduling on Mac (launchd) is not built in this app";
constexpr std::string_view LINUX_NOT_BUILT =
    "scheduling on Linux (a systemd user timer, or cron where there is none) is not built in this app";

}  // namespace

void MacScheduler::create(const std::string&, const Schedule&, const std::vector<std::string>&) {
  throw NotBuiltYet(std::string(MAC_NOT_BUILT));
}
std::vector<std::string> MacScheduler::list() { throw NotBuiltYet(std::string(MAC_NOT_BUILT)); }
void MacScheduler::remove(const std::string&) { throw NotBuiltYet(std::string(MAC_NOT_BUILT)); }

void LinuxScheduler::create(const std::string&, const Schedule&, const std::vector<std::string>&) {
  throw NotBuiltYet(std::string(LINUX_NOT_BUILT));
}
std::vector<std::string> LinuxScheduler::list() { throw NotBuiltYet(std::string(LINUX_NOT_BUILT)); }
void LinuxScheduler::remove(const std::string&) { throw NotBuiltYet(std::string(LINUX_NOT_BUILT)); }

Platform this_platform() {
#if defined(_WIN32)
  return Platform::windows;
#elif defined(__APPLE__)
  return Platform::mac;
#else
  return Platform::other;
#endif
}

// The options matter only to the Windows backend; for the other two they are dropped.
std::unique_ptr<Scheduler> for_platform(Platform platform, WindowsSchedulerOptions options) {
  switch (platform) {
    case Platform::windows:
      return std::make_unique<WindowsScheduler>(std::move(options));
    case Platform::mac:
      return std::make_unique<MacScheduler>();
    case Platform::other:
      // Leaves the switch for the Linux backend below, which also serves as the answer for any
      // value without a case.
      break;
  }
  return std::make_unique<LinuxScheduler>();
}

std::vector<std::string> app_command() {
  auto path = own_program_path();
  // refuse has to leave by throwing, since the next line reads the path without another check.
  if (!path) refuse("only the built app can be scheduled; this is a run from source");
  return {path->string()};
}

}  // namespace desktop
