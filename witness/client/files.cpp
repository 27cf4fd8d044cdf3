#include "witness/client/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
// The few POSIX calls used below, under their Windows names; files are always binary.
#define O_NOFOLLOW 0
#define O_CLOEXEC _O_NOINHERIT
#define O_WRONLY (_O_WRONLY | _O_BINARY)
#define O_RDONLY (_O_RDONLY | _O_BINARY)
namespace {
int open_file(const std::filesystem::path& p, int flags, int mode = 0) { return ::_wopen(p.c_str(), flags, mode); }
int fsync(int fd) { return ::_commit(fd); }
}  // namespace
#else
#include <unistd.h>
namespace {
int open_file(const std::filesystem::path& p, int flags, int mode = 0) { return ::open(p.c_str(), flags, mode); }
}  // namespace
#endif

namespace witness::client {

std::string system_reason(int error_number) { return std::strerror(error_number); }

void write_new(const std::filesystem::path& path, std::string_view bytes) {
  int fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) throw FileExists(system_reason(err));
    throw FileError(system_reason(err));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw FileError(system_reason(err));
    }
    if (n == 0) {
      ::close(fd);
      throw FileError("the write made no progress");
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    throw FileError(system_reason(err));
  }
  if (::close(fd) != 0) throw FileError(system_reason(errno));
}

std::string read_up_to(const std::filesystem::path& path, std::size_t cap) {
  int fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(system_reason(errno));
  std::string out;
  char buf[8192];
  while (out.size() <= cap) {
    std::size_t want = std::min(sizeof buf, cap + 1 - out.size());
    auto n = ::read(fd, buf, static_cast<unsigned>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw FileError(system_reason(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string read_small(const std::filesystem::path& path) {
  std::string out = read_up_to(path, MAX_SMALL_FILE);
  if (out.size() > MAX_SMALL_FILE) throw FileError("the file is larger than 65536 bytes");
  return out;
}

}  // namespace witness::client
