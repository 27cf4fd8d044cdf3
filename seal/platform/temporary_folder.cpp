#include "seal/platform/temporary_folder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace seal {

TemporaryFolder::TemporaryFolder(std::string_view prefix)
    : TemporaryFolder(prefix, std::filesystem::temp_directory_path()) {}

TemporaryFolder::TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 and a name no other caller holds.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // remove_all never follows a link inside the folder; a failure here cannot be reported
  // from a destructor, and everything inside was made private to this process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace seal
