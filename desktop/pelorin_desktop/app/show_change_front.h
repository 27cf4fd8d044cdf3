#pragma once
// `pelorin show-change FILE`: how an engine file differs from its sealed copy, and what the
// person can do about it. It opens the two files for reading and writes nothing; since only
// the window's I Approve keeps a change, its steps never offer an approving command.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop {

struct ShowChangePlatform {
  System system = this_system();
  // The window can open here, so the person has I Approve.
  bool window_library = false;
};

// 0 when a change was printed; 1 when there is none or the command refused; a help request 0
// and a command line that does not parse 1.
int show_change_main(const std::vector<std::string>& words, const FoundEngine& found,
                     const std::function<void(const std::string&)>& say_line, const ShowChangePlatform& platform);

// The step lines after the diff for the engine file `file`.
std::vector<std::string> show_change_steps(Engine& engine, std::string_view file, const ShowChangePlatform& platform);

// The one shell command that copies the sealed copy over the live file: PowerShell's
// Copy-Item on Windows, a POSIX cp elsewhere, each path quoted so no name breaks out.
std::string put_back_command(const std::filesystem::path& copy, const std::filesystem::path& live, System system);

}  // namespace desktop
