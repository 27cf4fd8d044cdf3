#pragma once
// Which kind of system a folder rule is asked for. Rules take it as an argument, so the
// Windows and macOS answers are tested here with the running system's answer beside them.

namespace desktop {

enum class System { windows, macos, other };

// The system this program runs on.
System this_system();

}  // namespace desktop
