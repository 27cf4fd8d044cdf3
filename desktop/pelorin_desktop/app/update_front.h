#pragma once
// `pelorin check-update`: asks once whether a newer Pelorin is out and prints the answer's line;
// never installs anything.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/update_check/update_check.h"

namespace desktop {

// words: the words after "check-update"; address: the statement's address the program was built
// with; sources: the release keys it was built with and the network. Exit 0 for a newer or the
// current version, 1 for every other answer, 2 after the usage or the help.
int check_update_main(const std::vector<std::string>& words, const std::string& address,
                      const update::Sources& sources);

}  // namespace desktop
