#include <io.h>
#include <windows.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/replace_open.h"
#include "desktop/pelorin_desktop/platform/windows_open.h"

namespace desktop {

// Opened (made when missing) without going through a link at the name, and emptied only once
// the open has shown a file of its own there: an open that empties as it opens would cut what
// stands at the name before it could be judged. Windows keeps no permission bits: mode is unused.
seal::UniqueFd open_emptied(const std::filesystem::path& path, std::error_code& ec, unsigned mode) {
  (void)mode;
  seal::UniqueFd fd(open_windows(path, {GENERIC_WRITE, OPEN_ALWAYS, false, false}, ec));
  if (fd.get() < 0) return fd;
  if (::_chsize_s(fd.get(), 0) != 0) {
    ec.assign(errno, std::generic_category());
    fd.reset();
  }
  return fd;
}

}  // namespace desktop
