#pragma once
// The disconnect command's front: "disconnect --all [--report FILE]", run by the uninstaller
// before anything is removed and by the person: every connected tool disconnected, then the
// strays no record names taken out of Claude Code's files.
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/entry_folders.h"

namespace desktop {

// words: the command line after "disconnect"; folders: what the program's entry found.
int disconnect_main(const std::vector<std::string>& words, EntryFolders& folders);

}  // namespace desktop
