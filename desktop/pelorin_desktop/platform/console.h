#pragma once
// The program's output streams. A windowed build on Windows starts with none: a command that
// prints attaches to the console of the terminal it was typed in.

namespace desktop {

// Attaches the parent process's console when this process has no output stream (Windows);
// elsewhere, and when that fails, nothing happens and the run goes on without output.
void attach_parent_console();

// Whether standard output is open to write to.
bool output_stream_open();

// Whether the process has a standard input at all (it may still be empty or closed later).
bool input_stream_open();

}  // namespace desktop
