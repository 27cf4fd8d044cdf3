#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/platform/user_database.h"

namespace desktop {
namespace {

// The user database's entry for the real user handed to use, or none. The real user, not the
// effective one: a program started with another user's rights still works in the folders of
// the person who started it.
template <typename Use>
auto with_entry(Use use) -> decltype(use(std::declval<const passwd&>())) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return {};
    return use(*found);
  }
}

}  // namespace

std::optional<std::filesystem::path> user_database_home() {
  return with_entry([](const passwd& entry) -> std::optional<std::filesystem::path> {
    if (entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') return std::nullopt;
    return std::filesystem::path(entry.pw_dir);
  });
}

std::string login_name() {
  return with_entry(
      [](const passwd& entry) { return entry.pw_name == nullptr ? std::string() : std::string(entry.pw_name); });
}

}  // namespace desktop
