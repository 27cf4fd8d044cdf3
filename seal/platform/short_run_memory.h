#pragma once
// Memory for a program that runs for one command and ends. Memory freed while it runs is kept
// for its next allocations instead of being handed back to the system, and large blocks come
// from the same heap instead of a mapping of their own: each page handed back and each fresh
// mapping's pages cost a fault when next touched, and handing memory back flushes the
// processor's address caches. A long-running program keeps the system's defaults, which give
// memory back.
namespace seal {

// Called once at the entry of such a program, before it allocates much.
void keep_freed_memory_for_this_run();

}  // namespace seal
