#pragma once
// The disconnect command's front: "disconnect --all [--report FILE]", run by the uninstaller
// before anything is removed and by the person: every connected tool disconnected, then the
// strays no record names taken out of Claude Code's files.
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// words: the command line after "disconnect"; home_setting: HOME as the program's entry read it.
int disconnect_main(const std::vector<std::string>& words, const std::optional<std::string>& home_setting);

}  // namespace desktop
