#include <csignal>

#include "desktop/pelorin_desktop/platform/stop_signals.h"

namespace desktop {
namespace {

volatile std::sig_atomic_t stop_raised = 0;
void (*old_interrupt)(int) = SIG_DFL;
void (*old_terminate)(int) = SIG_DFL;

extern "C" void note_stop(int) { stop_raised = 1; }

}  // namespace

StopSignals::StopSignals() {
  stop_raised = 0;
  old_interrupt = std::signal(SIGINT, note_stop);
  old_terminate = std::signal(SIGTERM, note_stop);
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, old_interrupt);
  std::signal(SIGTERM, old_terminate);
}

bool StopSignals::raised() const { return stop_raised != 0; }

}  // namespace desktop
