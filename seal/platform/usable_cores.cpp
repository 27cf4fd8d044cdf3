#include "seal/platform/usable_cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

namespace {

#if defined(__linux__)
// The threads running or ready to run now, the caller among them: the fourth field of
// /proc/loadavg ("0.52 0.58 0.59 3/467 12345"), or 0 when it cannot be read.
int running_now() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* at = text;
  for (int field = 0; field < 3; ++field) {
    at = std::strchr(at, ' ');
    if (at == nullptr) return 0;
    ++at;
  }
  char* end = nullptr;
  const long running = std::strtol(at, &end, 10);
  if (end == at || *end != '/' || running < 0) return 0;
  return static_cast<int>(std::min<long>(running, 1 << 20));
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
