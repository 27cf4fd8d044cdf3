#include "desktop/pelorin_desktop/platform/file_version.h"

namespace desktop {

std::string file_version_text(std::uint32_t most, std::uint32_t least) {
  return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFFu) + "." + std::to_string(least >> 16) + "." +
         std::to_string(least & 0xFFFFu);
}

}  // namespace desktop
