/*
 * Routes both signals to one process-wide flag. The saved handlers are shared too, so two values
 * must not overlap: the second would save note_stop as the old handler.
 */
#include <signal.h>

#include <csignal>

#include "desktop/pelorin_desktop/platform/stop_signals.h"

namespace desktop {
namespace {

volatile std::sig_atomic_t stop_raised = 0;
struct sigaction old_interrupt {};
struct sigaction old_terminate {};

extern "C" void note_stop(int) { stop_raised = 1; }

}  // namespace

StopSignals::StopSignals() {
  stop_raised = 0;
  struct sigaction routed {};
  routed.sa_handler = note_stop;
  sigemptyset(&routed.sa_mask);
  // Interrupted calls such as read may resume, so callers must poll raised().
  routed.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &routed, &old_interrupt);
  ::sigaction(SIGTERM, &routed, &old_terminate);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &old_interrupt, nullptr);
  ::sigaction(SIGTERM, &old_terminate, nullptr);
}

bool StopSignals::raised() const { return stop_raised != 0; }

}  // namespace desktop
