#pragma once
// The desktop library's public interface: what the program's entry calls. Every other header
// of the library is internal.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/pelorin_main.h"

namespace desktop {

// The launcher's one operation: names the process's role for the locks from the words (the
// command line after the program's name), then runs the dispatch and gives its exit code.
int entry(const std::vector<std::string>& words, const EntrySettings& settings);

}  // namespace desktop
