#include <fcntl.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/replace_open.h"
#include "seal/platform/file_io.h"

namespace desktop {

// The seal's file layer opens without following a final reparse point on Windows.
seal::UniqueFd open_emptied(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  ec.clear();
  const int fd = seal::open_file(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, mode);
  if (fd < 0) ec = std::error_code(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace desktop
