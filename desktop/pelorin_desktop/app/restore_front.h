#pragma once
// The restore and restore-drill commands: the newest backup put into an empty folder and
// checked, and the drill that does the same into a temporary folder and logs how it went.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/entry_folders.h"

namespace desktop {

// 0 verified, 1 written but not verified, 2 options that do not parse or refused.
int restore_main(const std::vector<std::string>& words, EntryFolders& folders);
// 0 passed and logged, 1 otherwise, 2 refused.
int restore_drill_main(const std::vector<std::string>& words, EntryFolders& folders);

}  // namespace desktop
