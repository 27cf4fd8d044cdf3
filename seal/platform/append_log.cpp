/*
 * Opens a file for appending and hands back its descriptor only after checking that a regular file
 * was opened.
 */
#include "seal/platform/append_log.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {

UniqueFd open_to_append(const std::filesystem::path& path, unsigned mode) {
  int flags = O_WRONLY | O_APPEND | O_CREAT;
#ifdef O_NOFOLLOW
  flags |= O_NOFOLLOW;
#endif
#ifdef O_CLOEXEC
  flags |= O_CLOEXEC;
#endif
  UniqueFd fd(open_file(path, flags, mode));
  if (!fd) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  // The type is taken from the open descriptor, not the path, so a file swapped in at the name
  // afterwards cannot affect the answer.
  if (status_of(fd.get()).type != EntryType::regular)
    throw std::system_error(ELOOP, std::generic_category(), path.string() + " is not a plain file");
  return fd;
}

}  // namespace seal
