#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "desktop/pelorin_desktop/platform/user_database.h"

namespace desktop {

std::optional<std::filesystem::path> user_database_home() {
  // The real user, not the effective one: a program started with another user's rights still
  // works in the folders of the person who started it.
  const uid_t uid = ::getuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
  }
}

}  // namespace desktop
