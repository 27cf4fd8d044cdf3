#include <system_error>

#include "desktop/pelorin_desktop/platform/system_folder.h"

namespace desktop {

// No system folder of programs here: the call answers as one that failed.
SystemFolderAnswer ask_system_folder() { return {}; }

std::optional<std::filesystem::path> own_program_path() {
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace desktop
