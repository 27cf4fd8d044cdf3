/*
 * Makes or empties the file in one system open.
 */
#include <fcntl.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/replace_open.h"
#include "seal/platform/file_io.h"

namespace desktop {

seal::UniqueFd open_emptied(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  ec.clear();
  // With O_NONBLOCK, a pipe that has no reader fails at once instead of waiting.
  const int fd = seal::open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) ec = std::error_code(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace desktop
