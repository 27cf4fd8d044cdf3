#pragma once
// The program's own window program: the window's object beside the program loaded, then the
// window program run over it with the page from the web folder beside the program.
#include <filesystem>

#include "desktop/pelorin_desktop/app/window_start.h"
#include "desktop/pelorin_desktop/door_connect/door_link.h"

namespace desktop {

// The makers' site, a setting of the build; empty: the licence and contact pages are not offered.
#ifdef PELORIN_SITE_ADDRESS
inline constexpr const char* SITE_ADDRESS = PELORIN_SITE_ADDRESS;
#else
inline constexpr const char* SITE_ADDRESS = "";
#endif

inline constexpr std::string_view WEB_FOLDER = "web";

// door: the door link's view of this computer, as the entry found it, for the Connect place's
// AI apps.
WindowProgram gui_program(const std::filesystem::path& program_folder, door_connect::DoorContext door = {});

}  // namespace desktop
