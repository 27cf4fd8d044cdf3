#pragma once
// Where the system keeps its own programs, asked of the system directly: nothing here looks at
// the search path or the environment, so no setting can put another program in the place of
// the one asked for.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace desktop {

// The room the system folder is asked into, in UTF-16 units.
inline constexpr std::uint32_t SYSTEM_FOLDER_ROOM = 520;

struct SystemFolderAnswer {
  // The call's answer: the path's length on success, 0 on failure, SYSTEM_FOLDER_ROOM or more
  // when the room was too small.
  std::uint32_t length = 0;
  std::filesystem::path path;
};

// The system folder as the system reports it (Windows); elsewhere an answer of 0.
SystemFolderAnswer ask_system_folder();

}  // namespace desktop
