#pragma once
// The tray's own object loaded beside the program: the tray library it carries, made once per
// process on the thread that runs the window's loop.
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/tray/tray_native.h"

namespace desktop {

inline constexpr std::string_view TRAY_OBJECT = "libpelorin-tray.so";

// The tray library of the object at path, or nullptr with why in why (the object cannot be
// loaded, it lacks its entry, or it cannot show a tray here).
tray::TraySystem* load_tray_system(const std::filesystem::path& object, std::string& why);

}  // namespace desktop
