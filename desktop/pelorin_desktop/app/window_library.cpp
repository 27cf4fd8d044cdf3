/*
 * Decides from paths alone whether the window can open. The window's object must lie in the
 * program folder, and each needed library must be found in at least one loader folder, though not
 * all in the same one. The file look is passed in, so the decision itself touches no disk;
 * window_library_missing_here supplies the real look.
 */
#include "desktop/pelorin_desktop/app/window_library.h"

#include <optional>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {

bool window_library_missing(Platform platform, const std::filesystem::path& program_folder, const PathLook& look,
                            const std::vector<std::filesystem::path>& loader_path) {
  if (platform != Platform::other) return false;
  // Only a system_error is turned into not found; any other exception from look goes on to the
  // caller.
  const auto found = [&](const std::filesystem::path& path) {
    try {
      return look(path);
    } catch (const std::system_error&) {
      return false;
    }
  };
  // An empty program folder is refused first, since joining it with the object's name would give a
  // path relative to the working folder.
  if (program_folder.empty() || !found(program_folder / std::string(WINDOW_OBJECT))) return true;
  for (const std::string_view library : WINDOW_LIBRARIES) {
    bool here = false;
    for (const std::filesystem::path& folder : loader_path) {
      if (found(folder / std::string(library))) {
        here = true;
        break;
      }
    }
    // The fixed folders are tried only when the search path did not have the library.
    for (const std::string_view folder : LIBRARY_FOLDERS) {
      if (here) break;
      if (found(std::filesystem::path(folder) / std::string(library))) {
        here = true;
        break;
      }
    }
    if (!here) return true;
  }
  return false;
}

std::vector<std::filesystem::path> loader_folders(const std::optional<std::string>& library_path) {
  std::vector<std::filesystem::path> folders;
  if (!library_path) return folders;
  std::string_view rest = *library_path;
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a colon the count is npos and the part is the whole rest. For /a::/b the parts are
    // /a, an empty one that is dropped, and /b; an empty string gives no folders.
    const std::string_view part = rest.substr(0, colon);
    if (!part.empty()) folders.emplace_back(part);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

bool window_library_missing_here(const std::filesystem::path& program_folder,
                                 const std::vector<std::filesystem::path>& loader_path) {
#ifdef PELORIN_NO_WINDOW
  (void)program_folder;
  (void)loader_path;
  return true;
#else
  return window_library_missing(
      this_platform(), program_folder,
      [](const std::filesystem::path& path) {
        std::error_code ec;
        const std::optional<EntryLook> at = look_following(path, ec);
        return !ec && at && at->kind == EntryLook::Kind::plain;
      },
      loader_path);
#endif
}

}  // namespace desktop
