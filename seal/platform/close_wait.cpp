#include "seal/platform/close_wait.h"

#include <chrono>
#include <string>
#include <thread>

#ifdef __linux__
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace seal {

#ifdef __linux__

CloseWait::CloseWait(int fd) {
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0) return;
  // The watch is on the very file open at fd, named through the process's own descriptor, so
  // a file put at the lock's name since is never the one watched.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::inotify_add_watch(watch_, self.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    ::close(watch_);
    watch_ = -1;
  }
}

CloseWait::~CloseWait() {
  if (watch_ >= 0) ::close(watch_);
}

void CloseWait::wait(double seconds) {
  if (watch_ < 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return;
  }
  const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000) + 1;
  pollfd ready{watch_, POLLIN, 0};
  if (::poll(&ready, 1, ms) > 0) {
    // Every report read now is answered by the caller's one next try.
    alignas(inotify_event) char events[4096];
    while (::read(watch_, events, sizeof events) > 0) {
    }
  }
}

#else

CloseWait::CloseWait(int) {}
CloseWait::~CloseWait() = default;
void CloseWait::wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

#endif

}  // namespace seal
