#pragma once
// The seal library keeps its lock files in the home folder the system's user list gives (never
// HOME), so a test that seals anything, in its own process or in a program it starts, would
// leave lock files in the tester's home. Where the system allows it (a process with the right
// to mount, as root in CI), a test process takes a private view of that home before anything
// runs: a fresh folder over it in which every entry of the real home stands again as it is,
// but the seal's ".pelorin-seal" folder, and anything new made at the home's top, is the
// process's own and goes with it. Programs the process starts see the same view.
//
// Elsewhere nothing changes, and tests remove what they made (tests/support/store_locks.h).

namespace pelorin_testing {

// Takes the private view for this process and those it starts; true when it did. Call it
// before any thread starts: a mount namespace is taken by the calling thread alone.
bool keep_tester_home();

}  // namespace pelorin_testing
