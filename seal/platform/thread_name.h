#pragma once
// Naming the calling thread, so a person looking at a process sees what each thread is.

namespace seal {

// Gives the calling thread the name (cut to what the system keeps); a failure is ignored.
void name_this_thread(const char* name);

// Ends the process at once with code, running no exit handlers and waiting for no thread;
// the caller flushes what it printed first.
[[noreturn]] void end_process_now(int code);

}  // namespace seal
