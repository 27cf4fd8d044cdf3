#include <fcntl.h>
#include <windows.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/new_file.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

// The seal's file layer opens without following a final reparse point on Windows, and a
// Windows file name never hangs an open the way a planted pipe can on POSIX.
seal::UniqueFd opened(const std::filesystem::path& path, int flags, unsigned mode, std::error_code& ec) {
  ec.clear();
  const int fd = seal::open_file(path, flags | _O_BINARY | _O_NOINHERIT, mode);
  if (fd < 0) ec = std::error_code(errno, std::generic_category());
  return seal::UniqueFd(fd);
}

}  // namespace

seal::UniqueFd open_new_file(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  return opened(path, _O_WRONLY | _O_CREAT | _O_EXCL, mode, ec);
}

seal::UniqueFd open_or_make(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  return opened(path, _O_RDWR | _O_CREAT, mode, ec);
}

seal::UniqueFd open_to_read(const std::filesystem::path& path, std::error_code& ec) {
  return opened(path, _O_RDONLY, 0, ec);
}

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
