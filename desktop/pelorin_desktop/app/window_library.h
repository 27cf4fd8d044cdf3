#pragma once
// Whether this build can open its window here. On Windows and macOS it always can. Elsewhere
// the window is a shared object of its own beside the program, built against WebKitGTK 4.1:
// the window opens only when that object is there and so are the libraries it was built
// against. The look goes by path alone and loads nothing, so it can come before any lock or
// request; a build configured with PELORIN_NO_WINDOW is always without.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

namespace desktop {

inline constexpr std::string_view NO_WINDOW_HERE = "has no window on this system";
inline constexpr std::string_view NO_WINDOW_LIBRARY =
    "Pelorin has no window on this system: the window needs a window library this build does not have. Nothing "
    "was started. To seal writes, run this program again with --watch in a terminal; with --status it prints the "
    "light once.";

// The window's own object, looked for beside the program.
inline constexpr std::string_view WINDOW_OBJECT = "libpelorin-window.so";
// The libraries the window's object is built against, by the names the system's loader would
// look for (WebKitGTK 4.1, its script engine and GTK 3).
inline constexpr std::array<std::string_view, 3> WINDOW_LIBRARIES{"libwebkit2gtk-4.1.so.0",
                                                                  "libjavascriptcoregtk-4.1.so.0", "libgtk-3.so.0"};
// Where the system's loader finds its libraries, looked at in this order.
inline constexpr std::array<std::string_view, 8> LIBRARY_FOLDERS{"/lib/x86_64-linux-gnu",
                                                                 "/usr/lib/x86_64-linux-gnu",
                                                                 "/lib/aarch64-linux-gnu",
                                                                 "/usr/lib/aarch64-linux-gnu",
                                                                 "/lib64",
                                                                 "/usr/lib64",
                                                                 "/usr/lib",
                                                                 "/usr/local/lib"};

// Whether a plain file (a link to one counts) stands at the path; nothing is opened or loaded.
using PathLook = std::function<bool(const std::filesystem::path& path)>;

// True when the window cannot open here: never on Windows and macOS; elsewhere when the window's
// object is not in the program folder, or one of the libraries it needs is in none of the
// loader's folders (those of its search path first, then the library folders). A look that
// fails counts as not found.
bool window_library_missing(Platform platform, const std::filesystem::path& program_folder, const PathLook& look,
                            const std::vector<std::filesystem::path>& loader_path = {});

// The loader's search path (LD_LIBRARY_PATH) as folders; empty parts, which the loader reads as
// the working folder, are left out.
std::vector<std::filesystem::path> loader_folders(const std::optional<std::string>& library_path);

// The look on this system for the running program, honouring a build without the window.
bool window_library_missing_here(const std::filesystem::path& program_folder,
                                 const std::vector<std::filesystem::path>& loader_path = {});

}  // namespace desktop
