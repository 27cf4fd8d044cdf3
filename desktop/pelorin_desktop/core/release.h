#pragma once
// The program's name and release, as the version line, the watcher's first line and the
// support report show them.
#include <string_view>

namespace desktop {

inline constexpr std::string_view APP_NAME = "Pelorin";
inline constexpr std::string_view VERSION = "0.1.5";

}  // namespace desktop
