#include <windows.h>

#include <system_error>

#include "desktop/pelorin_desktop/platform/file_end.h"
#include "desktop/pelorin_desktop/platform/windows_open.h"
#include "seal/platform/unique_fd.h"

namespace desktop {

// A Windows file name holds no pipe to wait on; a reparse point at the name is not followed.
std::optional<FileEnd> read_file_end(const std::filesystem::path& path, std::size_t most) {
  std::error_code ec;
  const int fd = open_windows(path, {GENERIC_READ, OPEN_EXISTING, false, false}, ec);
  if (fd < 0) {
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    throw std::system_error(ec, "it could not be opened");
  }
  const seal::UniqueFd owned(fd);
  return read_end_of_open(fd, most);
}

}  // namespace desktop
