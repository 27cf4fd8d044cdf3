#include <fcntl.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

// The seal's file layer opens without following a final reparse point on Windows, and a
// Windows file name never hangs an open the way a planted pipe can on POSIX.
seal::UniqueFd opened(const std::filesystem::path& path, int flags, unsigned mode, std::error_code& ec) {
  ec.clear();
  const int fd = seal::open_file(path, flags | _O_BINARY | _O_NOINHERIT, mode);
  if (fd < 0) ec = std::error_code(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace

seal::UniqueFd open_new_file(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  return opened(path, _O_WRONLY | _O_CREAT | _O_EXCL, mode, ec);
}

seal::UniqueFd open_or_make(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  return opened(path, _O_RDWR | _O_CREAT, mode, ec);
}

seal::UniqueFd open_to_read(const std::filesystem::path& path, std::error_code& ec) {
  return opened(path, _O_RDONLY, 0, ec);
}

}  // namespace desktop
