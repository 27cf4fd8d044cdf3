/*
 * Takes a file's device, inode, size and change times from a single stat call, by descriptor or by
 * path, so that the two ways give comparable values. On Windows both give none.
 */
#include "seal/platform/file_identity.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace seal {

#if !defined(_WIN32)
namespace {

FileIdentity identity_of(const struct stat& st) {
  constexpr std::int64_t NS = 1000000000;
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * NS + st.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * NS + st.st_ctim.tv_nsec};
}

}  // namespace
#endif

std::optional<FileIdentity> identity_of_open_file(int fd) {
#if defined(_WIN32)
  (void)fd;
  return std::nullopt;  // no identity: every read reads the file again
#else
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identity_of(st);
#endif
}

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
#if defined(_WIN32)
  (void)path;
  return std::nullopt;  // no identity: the caller reads the file again
#else
  struct stat st {};
  // lstat describes a link itself, so the regular-file test turns links away along with folders
  // and pipes.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_of(st);
#endif
}

}  // namespace seal
