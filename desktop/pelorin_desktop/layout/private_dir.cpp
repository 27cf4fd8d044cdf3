#include "desktop/pelorin_desktop/layout/private_dir.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

// True when a folder (not a link to one) stands at the path; a failure when something else does.
bool folder_there(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    system_failure("could not look at " + path.string() + ": " + ec.message());
  }
  if (!std::filesystem::exists(status)) return false;
  if (status.type() == std::filesystem::file_type::directory) return true;
  system_failure("could not make the folder " + path.string() + ": something that is not a folder is in the way");
}

}  // namespace

std::filesystem::path make_private_dir(const std::filesystem::path& path) {
  if (folder_there(path)) return path;
  const std::filesystem::path above = path.parent_path();
  if (!above.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(above, ec);
    if (ec) system_failure("could not make the folder " + above.string() + ": " + ec.message());
  }
  const int error = seal::make_folder(path, PRIVATE_MODE);
  // Another process may have made it in between: a folder there now is as good.
  if (error != 0 && !(error == EEXIST && folder_there(path))) {
    system_failure("could not make the folder " + path.string() + ": " + std::strerror(error));
  }
  return path;
}

}  // namespace desktop
