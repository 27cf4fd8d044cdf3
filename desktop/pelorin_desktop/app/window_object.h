#pragma once
// The window's own object loaded beside the program: the window library it carries, made once
// per process; nothing is loaded before the window is to open.
#include <filesystem>
#include <string>

#include "desktop/pelorin_desktop/window/web_window.h"

namespace desktop {

// The window library of the object at path, or nullptr with why in why (the object cannot be
// loaded, it lacks its entry, or it has no display to show a window on).
window::WindowSystem* load_window_system(const std::filesystem::path& object, std::string& why);

}  // namespace desktop
