/*
 * Builds the program name and single argument that open a folder's window.
 */
#include "desktop/pelorin_desktop/platform/folder_window.h"

namespace desktop {

std::vector<std::string> folder_window_words(const std::filesystem::path& folder, bool macos) {
  return {macos ? "open" : "xdg-open", folder.string()};
}

}  // namespace desktop
