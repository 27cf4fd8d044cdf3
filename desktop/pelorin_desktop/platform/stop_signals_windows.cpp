#include <csignal>

#include "desktop/pelorin_desktop/platform/stop_signals.h"

namespace desktop {
namespace {

volatile std::sig_atomic_t stop_raised = 0;
void (*old_interrupt)(int) = SIG_DFL;
void (*old_break)(int) = SIG_DFL;
void (*old_terminate)(int) = SIG_DFL;

// The C runtime puts the default back before it calls a handler: routed again, so a second
// Ctrl+C only sets the flag too, as on POSIX.
extern "C" void note_stop(int signal) {
  stop_raised = 1;
  std::signal(signal, note_stop);
}

}  // namespace

// Ctrl+C raises the interrupt signal; Ctrl+Break raises the break signal, an interrupt too.
StopSignals::StopSignals() {
  stop_raised = 0;
  old_interrupt = std::signal(SIGINT, note_stop);
  old_break = std::signal(SIGBREAK, note_stop);
  old_terminate = std::signal(SIGTERM, note_stop);
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, old_interrupt);
  std::signal(SIGBREAK, old_break);
  std::signal(SIGTERM, old_terminate);
}

bool StopSignals::raised() const { return stop_raised != 0; }

}  // namespace desktop
