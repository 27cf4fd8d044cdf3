#include <windows.h>
// The shell's header leans on the types and macros windows.h declares.
#include <shellapi.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/folder_window.h"
#include "desktop/pelorin_desktop/platform/windows_errors.h"

namespace desktop {

void open_folder_window(const std::filesystem::path& folder) {
  // The folder's default handler, as the person's double click would open it.
  const HINSTANCE done = ::ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(done) <= 32)
    system_failure("could not open " + folder.string() + ": " + windows_error_code(::GetLastError()).message());
}

}  // namespace desktop
