/*
 * Reads a program's version resource in three steps: ask its size, load it into a buffer, then
 * find the fixed block that holds the version numbers.
 */
#include <windows.h>

#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/file_version.h"

namespace desktop {

std::optional<std::string> program_file_version(const std::filesystem::path& program) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  // Zero means failure, and the last error tells a file without a version resource, which gives
  // none, from one that could not be read.
  if (size == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND) return std::nullopt;
    system_failure("its version resource could not be read (error " + std::to_string(error) + ")");
  }
  std::vector<unsigned char> data(size);
  if (!::GetFileVersionInfoW(program.c_str(), 0, size, data.data())) {
    system_failure("its version resource could not be read (error " + std::to_string(::GetLastError()) + ")");
  }
  // Will point into data rather than to a copy, so data must stay alive and unresized while it is
  // used.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  if (fixed->dwSignature != 0xFEEF04BD) refuse("its version resource is not one Windows writes");
  return file_version_text(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
}

}  // namespace desktop
