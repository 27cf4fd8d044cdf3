// Whether the window can open: its own object beside the program and every library it is built
// against in one of the loader's folders, looked for by path alone.
#include "desktop/pelorin_desktop/app/window_library.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <system_error>

namespace desktop::testing {
namespace {

TEST(WindowLibrary, LooksForTheObjectAndEachLibraryByPath) {
  const std::filesystem::path program = "/opt/pelorin";
  std::set<std::string> there{"/opt/pelorin/libpelorin-window.so", "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0",
                              "/usr/lib64/libjavascriptcoregtk-4.1.so.0", "/usr/local/lib/libgtk-3.so.0"};
  std::vector<std::string> asked;
  const PathLook look = [&](const std::filesystem::path& path) {
    asked.push_back(path.string());
    return there.contains(path.string());
  };
  EXPECT_FALSE(window_library_missing(Platform::other, program, look));
  // Windows and macOS always have their window, and nothing is looked at.
  asked.clear();
  EXPECT_FALSE(window_library_missing(Platform::windows, program, look));
  EXPECT_FALSE(window_library_missing(Platform::mac, "", look));
  EXPECT_TRUE(asked.empty());
  // Without the object, or without any one library, the window cannot open.
  for (const std::string gone : {"/opt/pelorin/libpelorin-window.so", "/usr/local/lib/libgtk-3.so.0"}) {
    std::set<std::string> less = there;
    less.erase(gone);
    EXPECT_TRUE(window_library_missing(Platform::other, program, [&](const std::filesystem::path& path) {
      return less.contains(path.string());
    })) << gone;
  }
  // A program whose folder is unknown, or a look that fails, finds nothing.
  EXPECT_TRUE(window_library_missing(Platform::other, "", look));
  EXPECT_TRUE(window_library_missing(Platform::other, program, [](const std::filesystem::path&) -> bool {
    throw std::system_error(std::make_error_code(std::errc::permission_denied));
  }));
}

}  // namespace
}  // namespace desktop::testing
