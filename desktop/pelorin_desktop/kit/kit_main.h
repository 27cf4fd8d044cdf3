#pragma once
// The kit's command line: adopt, wake, rules verify|approve and kit write, handed whole by
// the desktop program's dispatch.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/kit/kit_stores.h"

namespace desktop::kit {

// words: the whole argument list, the subcommand word first. Gives the exit code.
int kit_main(const std::vector<std::string>& words, const KitSettings& settings);

// The usage lines.
std::string kit_usage();

}  // namespace desktop::kit
