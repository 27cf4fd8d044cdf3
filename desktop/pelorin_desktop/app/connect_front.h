#pragma once
// The connect command's front: "connect [TOOL] [--project FOLDER]". Without TOOL it lists the
// connection line and every tool found, reading only; with TOOL it connects that one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"

namespace desktop {

// words: the command line after "connect". folders: the engine and home folders as the program's entry found them;
// guard: what the guard reads with (the search path, the running program). With TOOL it connects that tool through the
// controller, asking the person at the terminal first.
int connect_main(const std::vector<std::string>& words, EntryFolders& folders, const guard::GuardSetting& guard = {});

// Connect of one tool from the terminal: the watcher beside it, the person's yes, then the
// controller's connect.
int connect_one(const std::string& tool_id, const std::optional<std::string>& project, EntryFolders& folders,
                const guard::GuardSetting& guard);

}  // namespace desktop
