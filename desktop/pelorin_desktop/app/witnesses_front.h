#pragma once
// The witnesses command: every witness on a list the person picks asked what it holds for this
// record, one line per witness and then the colour with its line.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/witnesses/ask_witnesses.h"

namespace desktop {

// 0 when green, 1 when not, 2 when refused or the options cannot be read.
int witnesses_main(const std::vector<std::string>& words, EntryFolders& folders, const witnesses::AskOptions& options);

}  // namespace desktop
