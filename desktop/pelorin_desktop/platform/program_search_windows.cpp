#include "desktop/pelorin_desktop/platform/program_search.h"

namespace desktop {

// On Windows the extension decides whether a file runs; the caller tries the listed extensions
// and asks only whether a plain file is there.
bool runnable_file(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) ec.clear();
    return false;
  }
  return std::filesystem::is_regular_file(status);
}

std::filesystem::path real_path(const std::filesystem::path& path, std::error_code& ec) {
  return std::filesystem::canonical(path, ec);
}

}  // namespace desktop
