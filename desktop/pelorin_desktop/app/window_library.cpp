#include "desktop/pelorin_desktop/app/window_library.h"

#include <optional>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {

bool window_library_missing(Platform platform, const std::filesystem::path& program_folder, const PathLook& look) {
  if (platform != Platform::other) return false;
  const auto found = [&](const std::filesystem::path& path) {
    try {
      return look(path);
    } catch (const std::system_error&) {
      return false;
    }
  };
  if (program_folder.empty() || !found(program_folder / std::string(WINDOW_OBJECT))) return true;
  for (const std::string_view library : WINDOW_LIBRARIES) {
    bool here = false;
    for (const std::string_view folder : LIBRARY_FOLDERS) {
      if (found(std::filesystem::path(folder) / std::string(library))) {
        here = true;
        break;
      }
    }
    if (!here) return true;
  }
  return false;
}

bool window_library_missing_here(const std::filesystem::path& program_folder) {
#ifdef PELORIN_NO_WINDOW
  (void)program_folder;
  return true;
#else
  return window_library_missing(this_platform(), program_folder, [](const std::filesystem::path& path) {
    std::error_code ec;
    const std::optional<EntryLook> at = look_following(path, ec);
    return !ec && at && at->kind == EntryLook::Kind::plain;
  });
#endif
}

}  // namespace desktop
