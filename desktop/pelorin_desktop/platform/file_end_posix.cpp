/*
 * Opens a log without following a link or waiting, checks that it is a plain file, and leaves the
 * reading to read_end_of_open.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/platform/file_end.h"
#include "seal/platform/file_io.h"
#include "seal/platform/unique_fd.h"

namespace desktop {

std::optional<FileEnd> read_file_end(const std::filesystem::path& path, std::size_t most) {
  const int fd = seal::open_file(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // Only a missing name counts as no file; a link, even a dangling one, raises instead.
    if (errno == ENOENT) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "it could not be opened");
  }
  const seal::UniqueFd owned(fd);
  struct stat seen {};
  // Looks at the descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd, &seen) != 0) throw std::system_error(errno, std::generic_category(), "it could not be looked at");
  if (!S_ISREG(seen.st_mode)) throw std::system_error(EINVAL, std::generic_category(), "it is not a plain file");
  return read_end_of_open(fd, most);
}

}  // namespace desktop
