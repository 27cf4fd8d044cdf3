/*
 * Answers from /proc with plain system calls and leaves the text unparsed. The process-times half
 * has fixed answers, so callers can ask has_process_times first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "desktop/pelorin_desktop/platform/process_start.h"

namespace desktop {

bool proc_present() {
  struct stat st;
  return ::stat("/proc/self/stat", &st) == 0;
}

std::optional<std::string> read_proc_stat(long long pid) {
  // Keeps out zero, negative numbers and values that no pid_t can hold.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  // The line is a few hundred bytes; a bound keeps a strange file from being read for ever.
  constexpr std::size_t LIMIT = 65536;
  std::string bytes;
  char buffer[4096];
  bool failed = false;
  // The size is tested before each read, so the result can pass LIMIT by at most 4095 bytes.
  while (bytes.size() < LIMIT) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Bytes read before a failure are dropped: a part is never returned as the whole.
  if (failed) return std::nullopt;
  return bytes;
}

bool has_process_times() { return false; }

std::optional<ProcessTimes> process_times(long long) { return std::nullopt; }

}  // namespace desktop
