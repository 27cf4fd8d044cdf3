#include "desktop/pelorin_desktop/window/system_open.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/platform/folder_window.h"

namespace desktop::window {

bool open_file(const std::filesystem::path& path) {
  try {
    // The folder window's opener is the system's default handler for any path.
    open_folder_window(path);
    return true;
  } catch (...) {
    caught_expected();
    return false;
  }
}

bool open_address(const std::string& address) {
  open_folder_window(std::filesystem::path(address));
  return true;
}

}  // namespace desktop::window
