#include <fcntl.h>
#include <windows.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"

namespace desktop {

void write_new_file(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec) {
  ec.clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ec.assign(static_cast<int>(GetLastError()), std::system_category());
    return;
  }
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, at, chunk, &written, nullptr)) {
      ec.assign(static_cast<int>(GetLastError()), std::system_category());
      break;
    }
    at += written;
    left -= written;
  }
  if (!ec && !FlushFileBuffers(file)) ec.assign(static_cast<int>(GetLastError()), std::system_category());
  CloseHandle(file);
  if (ec) DeleteFileW(path.c_str());
}

seal::UniqueFd open_lock_file(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  const int fd = seal::open_file(path, _O_RDWR | _O_CREAT | _O_BINARY, 0644);
  if (fd < 0) ec.assign(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace desktop
