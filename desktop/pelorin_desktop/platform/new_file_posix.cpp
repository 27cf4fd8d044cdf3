#include <fcntl.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

seal::UniqueFd opened(const std::filesystem::path& path, int flags, unsigned mode, std::error_code& ec) {
  ec.clear();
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

}  // namespace desktop
