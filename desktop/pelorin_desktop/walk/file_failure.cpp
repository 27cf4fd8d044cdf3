/*
 * Joins what was tried, the path and the system's message into one sentence and raises it through
 * system_failure.
 */
#include "desktop/pelorin_desktop/walk/file_failure.h"

#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {

void file_failure(std::string_view what, const std::filesystem::path& path, const std::error_code& ec) {
  system_failure(std::string(what) + " " + path.string() + ": " + ec.message());
}

}  // namespace desktop
