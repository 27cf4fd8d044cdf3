/*
 * Judges a file with stat and access, and resolves links with realpath.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "desktop/pelorin_desktop/platform/program_search.h"

namespace desktop {

bool runnable_file(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    // A link loop or an overlong name also counts as nothing there, so a search can go on.
    if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG) return false;
    ec.assign(err, std::generic_category());
    return false;
  }
  // Folders often carry the execute bit, so access alone would accept them.
  if (!S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path real_path(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  // Given a null buffer, realpath allocates the result with malloc, so free must release it.
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) {
    ec.assign(errno, std::generic_category());
    return {};
  }
  return std::filesystem::path(real.get());
}

}  // namespace desktop
