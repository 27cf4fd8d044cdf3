#include <windows.h>

#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/platform/windows_errors.h"
#include "desktop/pelorin_desktop/platform/windows_open.h"

namespace desktop {
namespace {

// Never through a link at the name: what stands there is opened as itself and refused when
// it redirects (see windows_open.h). A Windows file name holds no pipe to wait on. Windows
// keeps no permission bits: the modes are unused.
seal::UniqueFd opened(const std::filesystem::path& path, DWORD access, DWORD disposition, std::error_code& ec) {
  return seal::UniqueFd(open_windows(path, {access, disposition, false, false}, ec));
}

}  // namespace

seal::UniqueFd open_new_file(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  (void)mode;
  return opened(path, GENERIC_WRITE, CREATE_NEW, ec);
}

seal::UniqueFd open_or_make(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  (void)mode;
  return opened(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, ec);
}

seal::UniqueFd open_to_read(const std::filesystem::path& path, std::error_code& ec) {
  return opened(path, GENERIC_READ, OPEN_EXISTING, ec);
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec) {
  ec.clear();
  // A new file only: nothing standing at the name, a link included, is ever opened.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ec = windows_error_code(GetLastError());
    return;
  }
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, at, chunk, &written, nullptr)) {
      ec = windows_error_code(GetLastError());
      break;
    }
    at += written;
    left -= written;
  }
  if (!ec && !FlushFileBuffers(file)) ec = windows_error_code(GetLastError());
  CloseHandle(file);
  if (ec) DeleteFileW(path.c_str());
}

seal::UniqueFd open_lock_file(const std::filesystem::path& path, std::error_code& ec) {
  return opened(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, ec);
}

}  // namespace desktop
