#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/child_process.h"

namespace desktop {

// The Windows half (CreateProcess with a job object, no console window) comes with the runs
// that start a child there: the scheduler's tool and the witness client.
ChildResult run_child(const ChildRun& run) {
  system_failure("could not start " + (run.program.empty() ? std::string("a program") : run.program[0]) +
                 ": starting a child process is not built for this system yet");
}

}  // namespace desktop
