/*
 * Opens with O_NOFOLLOW, which guards only the last name in the path, and O_NONBLOCK, so that the
 * open itself does not wait; without O_CREAT a missing file fails.
 */
#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/platform/existing_open.h"
#include "seal/platform/file_io.h"

namespace desktop {

seal::UniqueFd open_existing(const std::filesystem::path& path) {
  const int fd = seal::open_file(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  seal::UniqueFd owned(fd);
  seal::stop_not_waiting(fd);
  return owned;
}

}  // namespace desktop
