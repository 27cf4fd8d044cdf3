#include "seal/platform/usable_cores.h"

#include <algorithm>
#include <string_view>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#endif

namespace seal {

int usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

namespace detail {

int running_in_loadavg(std::string_view text) {
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = text.find(' ', at);
    if (at == std::string_view::npos) return 0;
    ++at;
  }
  long running = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    running = running * 10 + (text[at] - '0');
    if (running > (1 << 20)) return 0;
  }
  if (digits == 0 || at >= text.size() || text[at] != '/') return 0;
  return static_cast<int>(running);
}

}  // namespace detail

namespace {

#if defined(__linux__)
// The threads running or ready to run now, the caller among them, or 0 when it cannot be read.
int running_now() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof(text));
  ::close(fd);
  if (got <= 0) return 0;
  return detail::running_in_loadavg(std::string_view(text, static_cast<std::size_t>(got)));
}
#endif

}  // namespace

int cores_free() {
  const int usable = usable_cores();
#if defined(__linux__)
  const int running = running_now();
  if (running > 0) return std::clamp(usable - (running - 1), 1, usable);
#endif
  return usable;
}

}  // namespace seal
