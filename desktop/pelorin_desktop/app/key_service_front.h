#pragma once
// `pelorin key-service`: the key service run by a second account, serving one engine folder at
// one address until it is stopped.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/guard/program_search.h"

namespace desktop {

// words: the words after "key-service"; search: the search path the program was started with.
// Exit 2 after the usage or the help, after a "refused: " line on standard error, or when the
// address cannot be taken; otherwise it serves and does not return.
int key_service_main(const std::vector<std::string>& words, const guard::SearchSetting& search);

}  // namespace desktop
