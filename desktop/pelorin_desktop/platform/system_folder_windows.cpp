#include <windows.h>

#include <system_error>

#include "desktop/pelorin_desktop/platform/system_folder.h"

namespace desktop {

SystemFolderAnswer ask_system_folder() {
  wchar_t room[SYSTEM_FOLDER_ROOM];
  UINT length = GetSystemDirectoryW(room, SYSTEM_FOLDER_ROOM);
  if (length == 0 || length >= SYSTEM_FOLDER_ROOM) return {length, {}};
  return {length, std::filesystem::path(std::wstring(room, length))};
}

std::optional<std::filesystem::path> own_program_path() {
  std::wstring room(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, room.data(), static_cast<DWORD>(room.size()));
  if (length == 0 || length >= room.size()) return std::nullopt;
  room.resize(length);
  std::error_code ec;
  auto path = std::filesystem::canonical(std::filesystem::path(room), ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace desktop
