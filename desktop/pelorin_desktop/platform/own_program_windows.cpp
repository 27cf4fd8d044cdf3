/*
 * Asks Windows for the path of the module that started this process.
 */
#include <windows.h>

#include <string>

#include "desktop/pelorin_desktop/platform/own_program.h"

namespace desktop {

std::optional<std::filesystem::path> own_program_path() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that was cut returns the buffer's full size, hence the >= test.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

}  // namespace desktop
