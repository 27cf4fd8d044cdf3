/*
 * Reaches files through descriptors rather than by trusting a path twice. One function walks down
 * folder by folder and reports failure through an error value; another follows links, reads up to
 * a cap and throws instead. Both check the type on the open descriptor, so the file checked is the
 * file read. The last function gives a finished file its name without replacing anything.
 */
#include "seal/platform/beneath.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {
namespace {

// A signal can interrupt an open before it finishes, so that one error is retried and others go
// back to the caller in errno.
int open_at(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

UniqueFd open_beneath(const std::filesystem::path& folder, const std::vector<std::string>& parts,
                      bool folder_may_be_link, BeneathError& error) {
  error = {};
  // O_NOFOLLOW covers just the last part of the folder's own path; links earlier in it are still
  // followed.
  const int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder_may_be_link ? 0 : O_NOFOLLOW);
  UniqueFd dir(open_file(folder, folder_flags));
  if (!dir) {
    error = {BeneathError::Kind::cannot_open, errno};
    return UniqueFd();
  }
  // With no parts there is no file to name, and the use of the last part below needs at least one.
  if (parts.empty()) {
    error = {BeneathError::Kind::cannot_open, EISDIR};
    return UniqueFd();
  }
  // For the parts a, b and c.md this opens a and then b, leaving c.md for the open after the loop.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next(open_at(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      error = {BeneathError::Kind::cannot_open, errno};
      return UniqueFd();
    }
    // The assignment lets go of the parent, so the walk keeps one folder open however deep it
    // goes.
    dir = std::move(next);
  }
  UniqueFd file(open_at(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    error = {BeneathError::Kind::cannot_open, errno};
    return UniqueFd();
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    error = {BeneathError::Kind::cannot_open, errno};
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    error = {BeneathError::Kind::not_regular, 0};
    return UniqueFd();
  }
  // Reads of a regular file never wait; the no-wait flag only guarded the open.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

std::string read_following_links(const std::filesystem::path& path, std::size_t cap) {
  UniqueFd fd(open_file(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw std::system_error(errno, std::generic_category(), path.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category(), path.string());
  if (!S_ISREG(st.st_mode)) throw std::system_error(EINVAL, std::generic_category(), path.string());
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return read_at_most(fd.get(), cap);
}

int place_new_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A hard link is made only where nothing stands, on every POSIX system; the temporary name
  // is then taken away, so the file ends with one name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  // Saved at once, because later calls may overwrite errno. An existing target is reported from
  // here and never reaches the rename.
  const int link_error = errno;
#ifdef RENAME_NOREPLACE
  // File systems without hard links: a rename that refuses to replace.
  if (link_error == EPERM || link_error == EOPNOTSUPP || link_error == EMLINK) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
  }
#endif
  return link_error;
}

}  // namespace seal
