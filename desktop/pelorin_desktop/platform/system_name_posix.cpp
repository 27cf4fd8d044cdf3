#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "desktop/pelorin_desktop/platform/system_name.h"

namespace desktop {

SystemName this_system_name() {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  return SystemName{names.sysname, names.release, names.version, names.machine};
}

std::string login_name() {
  // The real user, as the home folder is found for it.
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
    if (error != 0 || found == nullptr || found->pw_name == nullptr) return {};
    return found->pw_name;
  }
}

}  // namespace desktop
