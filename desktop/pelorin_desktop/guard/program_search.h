#pragma once
// Finding the program a hook command's word runs, as the system's command search would find
// it, without running anything; and when two found paths are the same.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::guard {

// What the search needs from the program's entry, which alone reads the environment: the
// search path the desktop program itself was started with, and on Windows the program
// extensions the system lists.
struct SearchSetting {
  std::string own;
  std::string extensions = ".COM;.EXE;.BAT;.CMD";
  System system = this_system();
};

// The real path of the program the word runs on the search path (the setting's own when
// none), every link resolved; none when nothing is found. A word with a folder part is itself
// when it is an absolute path and nothing otherwise; a bare word is looked for in each folder
// of the search path in turn (an empty entry, the shell's current folder, is unknown to the
// guard and skipped), taking the first runnable plain file. A failure of the system other
// than nothing being there is a desktop::Error of the system kind.
std::optional<std::filesystem::path> resolve(std::string_view word, const std::optional<std::string>& search,
                                             const SearchSetting& setting);

// Whether two paths are the same after normalising them, letter case folded where the system
// ignores it.
bool same_path(const std::string& a, const std::string& b, System system = this_system());

}  // namespace desktop::guard
