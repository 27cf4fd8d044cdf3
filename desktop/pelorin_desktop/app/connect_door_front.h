#pragma once
// The --connect-door command: "pelorin --connect-door APP|list [--project P] [--store S]
// [--command C] [--yes] [--undo]", the door link driven from the terminal, every line printed
// as it is said and each file's question asked at the prompt.
#include <istream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/door_connect/door_link.h"

namespace desktop {

// words: the whole command line; input: standard input, or none when the process has none.
int connect_door_main(const std::vector<std::string>& words, const door_connect::DoorContext& context,
                      std::istream* input);

}  // namespace desktop
