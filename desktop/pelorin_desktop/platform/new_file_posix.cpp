/*
 * Opens files by name for the rest of the program and hands back owned descriptors, or writes a
 * whole new file in one call. The three general openers differ only in flags and share one helper.
 * write_new_file keeps its own descriptor and runs open, write, fsync and close in that order,
 * carrying the first error along in ec. No open here follows a link at the last part of the path.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

seal::UniqueFd opened(const std::filesystem::path& path, int flags, unsigned mode, std::error_code& ec) {
  ec.clear();
  // O_NONBLOCK keeps the open from waiting when a pipe stands at the name.
  const int fd = seal::open_file(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) ec = std::error_code(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace

seal::UniqueFd open_new_file(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  return opened(path, O_WRONLY | O_CREAT | O_EXCL, mode, ec);
}

seal::UniqueFd open_or_make(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  return opened(path, O_RDWR | O_CREAT, mode, ec);
}

seal::UniqueFd open_to_read(const std::filesystem::path& path, std::error_code& ec) {
  return opened(path, O_RDONLY, 0, ec);
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec) {
  ec.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  // Returns before the unlink below, so a file that already stood at the name is never removed.
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return;
  }
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && !ec) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0) {
      // An interrupted write leaves ec clear and is tried again; any other error sets ec, which
      // ends the loop.
      if (errno != EINTR) ec.assign(errno, std::generic_category());
      continue;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!ec && ::fsync(fd) != 0) ec.assign(errno, std::generic_category());
  if (::close(fd) != 0 && !ec && errno != EINTR) ec.assign(errno, std::generic_category());
  if (ec) ::unlink(path.c_str());
}

seal::UniqueFd open_lock_file(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  int fd;
  do {
    // Without O_TRUNC, what a standing lock file holds is kept.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ec.assign(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace desktop
