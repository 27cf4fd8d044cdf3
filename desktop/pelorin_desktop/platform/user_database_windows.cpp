#include <windows.h>

#include "desktop/pelorin_desktop/platform/user_database.h"

namespace desktop {

// Windows has no user database of this kind: its folders come from the known-folder call.
std::optional<std::filesystem::path> user_database_home() { return std::nullopt; }

std::string login_name() {
  wchar_t name[257];
  DWORD size = 257;
  if (!::GetUserNameW(name, &size) || size <= 1) return {};
  const int length = static_cast<int>(size - 1);
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, name, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace desktop
