#include "seal/platform/append_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "seal/platform/file_io.h"

namespace seal {

UniqueFd open_to_append(const std::filesystem::path& path, unsigned mode) {
  const int fd = open_file(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  UniqueFd owned(fd);
  // Writes to a plain file are made to wait as usual; anything else keeps the no-wait flag,
  // and the caller refuses it anyway.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return owned;
}

}  // namespace seal
