/*
 * Asks Windows for its system folder.
 */
#include <windows.h>

#include <system_error>

#include "desktop/pelorin_desktop/platform/system_folder.h"

namespace desktop {

SystemFolderAnswer ask_system_folder() {
  wchar_t room[SYSTEM_FOLDER_ROOM];
  UINT length = GetSystemDirectoryW(room, SYSTEM_FOLDER_ROOM);
  // When the room is too small, length is the size needed and room holds no path.
  if (length == 0 || length >= SYSTEM_FOLDER_ROOM) return {length, {}};
  return {length, std::filesystem::path(std::wstring(room, length))};
}

}  // namespace desktop
