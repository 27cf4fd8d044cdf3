#include "witness/client/files.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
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
#include <sys/stat.h>
#include <unistd.h>
namespace {
int open_file(const std::filesystem::path& p, int flags, int mode = 0) { return ::open(p.c_str(), flags, mode); }
}  // namespace
#endif

namespace witness::client {

std::string system_reason(int error_number) { return std::strerror(error_number); }

namespace {

void write_fd(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(system_reason(errno));
    }
    if (n == 0) throw FileError("the write made no progress");
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) throw FileError(system_reason(errno));
}

}  // namespace

#ifdef _WIN32
void write_new(const std::filesystem::path& path, std::string_view bytes) {
  int fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) throw FileExists(system_reason(err));
    throw FileError(system_reason(err));
  }
  try {
    write_fd(fd, bytes);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw FileError(system_reason(errno));
}
#else
// The bytes go to a hidden file beside the target first and appear under the target's
// name only whole, in one step that fails when anything is there: a run cut off midway
// leaves at most that hidden file, never a half-written receipt or record.
void write_new(const std::filesystem::path& path, std::string_view bytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) throw FileExists(system_reason(EEXIST));
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path.parent_path() / ("." + path.filename().string() + ".part-" +
                                                     std::to_string(::getpid()) + "-" + std::to_string(counter++));
  int fd = open_file(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw FileError(system_reason(errno));
  try {
    write_fd(fd, bytes);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw FileError(system_reason(err));
  }
  int err = 0;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
      // A file system without the no-replace rename: a second name is made, never replacing.
      err = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
  }
  ::unlink(temp.c_str());
  if (err == EEXIST) throw FileExists(system_reason(err));
  if (err != 0) throw FileError(system_reason(err));
  // The new name itself must survive a crash too; the file is already in place, so a
  // folder that cannot be flushed is not a failure of this write.
  std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}
#endif

std::string read_at_most(const std::filesystem::path& path, std::size_t limit) {
  int fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(system_reason(errno));
  std::string out;
  char buf[4096];
  while (out.size() < limit) {
    auto n = ::read(fd, buf, static_cast<unsigned>(std::min(sizeof buf, limit - out.size())));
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

bool can_write_in(const std::filesystem::path& folder) {
#ifdef _WIN32
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
#else
  return std::filesystem::is_directory(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

std::optional<unsigned> posix_mode(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return std::nullopt;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
#endif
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
