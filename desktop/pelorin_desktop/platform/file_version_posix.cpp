#include "desktop/pelorin_desktop/platform/file_version.h"

namespace desktop {

// A POSIX program file carries no version resource.
std::optional<std::string> program_file_version(const std::filesystem::path&) { return std::nullopt; }

}  // namespace desktop
