#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/new_file.h"

namespace desktop {

void write_new_file(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec) {
  ec.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return;
  }
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && !ec) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0) {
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
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ec.assign(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace desktop
