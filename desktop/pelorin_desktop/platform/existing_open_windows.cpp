#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/platform/existing_open.h"
#include "seal/platform/file_io.h"

namespace desktop {

// The seal's file layer opens without following a final reparse point on Windows.
seal::UniqueFd open_existing(const std::filesystem::path& path) {
  const int fd = seal::open_file(path, _O_RDWR | _O_BINARY);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  return seal::UniqueFd(fd);
}

}  // namespace desktop
