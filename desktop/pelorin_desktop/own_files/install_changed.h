#pragma once
// The start of the red reason the check of the program's own installed files gives when a file
// differs from the list the build made, has gone, or was never in it.
#include <string_view>

namespace desktop {

inline constexpr std::string_view OWN_FILES_CHANGED = "the app's own files changed since it was built: ";

}  // namespace desktop
