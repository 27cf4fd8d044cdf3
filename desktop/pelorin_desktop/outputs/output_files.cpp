#include "desktop/pelorin_desktop/outputs/output_files.h"

#include <system_error>

namespace desktop::outputs {

bool taken(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // Nothing there comes with the system's "no such file" in ec; any other failure to look counts
  // as taken.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  return true;
}

MadeFile::~MadeFile() {
  if (!kept_) remove_now();
}

void MadeFile::remove_now() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  kept_ = true;
}

}  // namespace desktop::outputs
