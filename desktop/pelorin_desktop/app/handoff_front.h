#pragma once
// `pelorin handoff --changed TEXT --decided TEXT --open TEXT --next TEXT` or `--file FILE`:
// the agent's handoff written to journal/HANDOFF.md and sealed at once.
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// words: the words after "handoff". Gives the exit code: 0 written, 2 refused or not parsed.
int handoff_main(const std::vector<std::string>& words, const FoundEngine& found);

}  // namespace desktop
