#include <windows.h>

#include <system_error>

#include "desktop/pelorin_desktop/platform/existing_open.h"
#include "desktop/pelorin_desktop/platform/windows_open.h"

namespace desktop {

// Never made, never through a link at the name; a Windows file name holds no pipe to wait on.
seal::UniqueFd open_existing(const std::filesystem::path& path) {
  std::error_code ec;
  const int fd = open_windows(path, {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false, false}, ec);
  if (fd < 0) throw std::system_error(ec, "cannot open " + path.string());
  return seal::UniqueFd(fd);
}

}  // namespace desktop
