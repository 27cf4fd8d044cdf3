#pragma once
// The most bytes a whole read of each kind of file takes where its format sets no bound of its
// own. A hook answers before every tool call and a command a moment after it is typed: a file
// past its bound is refused at once, by its size, without being read (platform/folder_entries.h,
// read_whole_bounded), and is then what its reader calls a file it cannot read.
#include <cstddef>

namespace desktop {

// The engine folder's settings and the program's own state files: engine.json, the outside-read
// note, the pending-seal marker, the saved head and the jobs' files. Each holds a few hundred
// bytes to some kilobytes.
inline constexpr std::size_t STATE_FILE_MAX = 1048576;

// Every engine file, and the text files that grow with use or belong to someone else: the memory
// files and logs, the journals, the rules and their firings, the guard's trace and records, and
// the agent tools' own files that Connect reads and edits. Years of use stay far below it; an
// engine file past it is not sealed, and says why, rather than read whole at every look.
inline constexpr std::size_t TEXT_FILE_MAX = 67108864;

}  // namespace desktop
