#pragma once
// The line printer every run of the program prints through, and the console a command attaches.
#include <string_view>

namespace desktop {

// Prints one line on standard output, flushed at once, and says whether it was printed: a
// missing stream or a write that fails answers false and is never an error the person sees.
bool say(std::string_view line);
// The same on standard error, for the two kinds of line that go there: a hook's stop lines and
// the command-line reader's usage and error.
bool say_error(std::string_view line);

// Attaches the parent's console when the process has no output stream (a windowed build).
void console();

}  // namespace desktop
