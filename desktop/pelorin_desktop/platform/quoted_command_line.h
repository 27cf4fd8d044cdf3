#pragma once
// A program's words as one Windows command line. Pure, so it is tested on every system; the
// scheduler's task definition and the Windows half of the child process both use it.
#include <string>
#include <vector>

namespace desktop {

// The words joined into one command line as the Microsoft C runtime splits it back: a word
// holding a blank or a tab, or an empty one, in double quotes; a double quote as a backslash
// and the quote, the backslashes before it doubled; backslashes that end a quoted word doubled.
// The first word, the program's path, comes back the same way: a Windows path holds no double
// quote and does not end in a backslash.
std::string windows_command_line(const std::vector<std::string>& words);

}  // namespace desktop
