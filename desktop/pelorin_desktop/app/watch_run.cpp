/*
 * Runs the watcher in a terminal until the stop event is set. Start-up goes signals, engine, lock,
 * history, watcher, then the expiry thread; shutdown ends the expiry thread first and gives the
 * lock back last. The main loop only prints status lines that changed and carries a raised signal
 * to the stop event, which the expiry thread is given too.
 */
#include "desktop/pelorin_desktop/app/watch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "desktop/pelorin_desktop/app/expiry_turn.h"
#include "desktop/pelorin_desktop/app/light_history.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/core/release.h"
#include "desktop/pelorin_desktop/platform/stop_signals.h"
#include "desktop/pelorin_desktop/text/shown_text.h"

namespace desktop {

void StopEvent::set() {
  // The flag changes under the same lock the waiters test it with, so a waiter cannot miss the
  // notify between its test and its sleep.
  const std::lock_guard held(lock_);
  set_ = true;
  changed_.notify_all();
}

bool StopEvent::is_set() const {
  const std::lock_guard held(lock_);
  return set_;
}

bool StopEvent::wait_for(double seconds) const {
  std::unique_lock held(lock_);
  // The predicate makes an event that is already set return at once and sends a spurious wake-up
  // back to waiting.
  return changed_.wait_for(held, std::chrono::duration<double>(seconds), [&] { return set_; });
}

int run_watch(Controller& controller, StopEvent& stop, const WatchSeams& seams,
              const std::function<bool(std::string_view)>& printer) {
  const auto print = [&](std::string_view line) { printer ? printer(line) : say(line); };
  std::optional<StopSignals> signals;
  if (seams.signals) signals.emplace();
  if (!controller.engine()) {
    print("refused: could not find the engine folder: " + shown_text(controller.root_error()));
    return 2;
  }
  Engine& engine = *controller.engine();
  // Without a lock seam both functions are empty, and the run goes on without a lock.
  WatchLock lock = seams.lock ? seams.lock(engine) : WatchLock{};
  try {
    if (lock.acquire && !lock.acquire()) {
      print("refused: Pelorin already runs for this engine folder");
      return 2;
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    print("refused: could not make the app's lock file: " + shown_text(e.what()));
    return 2;
  }
  controller.sharing = true;
  print(std::string(APP_NAME) + " " + std::string(VERSION) + " watching " + shown_text(engine.root().string()));

  LightHistory history(controller, engine);
  controller.backups = true;
  controller.start_watcher(seams.times);
  // The expiry turn's recheck reads the watcher: its thread starts once the watcher is in place
  // and ends before the watcher is stopped.
  std::thread expiry = start_expiry(controller, stop, ExpiryTurns{.every = seams.expiry_seconds});

  std::optional<std::string> shown;
  // With a poll of 1.0 the wait is cut into slices of 0.1, so a signal is noticed after about a
  // tenth of a second; a poll of 0.05 is waited in one slice.
  const double slice = std::min(0.1, seams.poll_seconds);
  while (!stop.is_set()) {
    const std::string line = controller.board().status().line();
    // shown starts empty, which differs from any line, so the first status is always printed.
    if (line != shown) {
      print("status: " + line);
      shown = line;
    }
    // The signal handler only sets its flag; the loop carries it to the stop event.
    for (double waited = 0; waited < seams.poll_seconds && !stop.is_set(); waited += slice) {
      if (signals && signals->raised()) stop.set();
      stop.wait_for(slice);
    }
    if (signals && signals->raised()) stop.set();
  }

  stop.set();
  expiry.join();
  controller.stop_watcher(STOP_WAIT_SECONDS);
  history.close();
  signals.reset();
  // Given back after the calls that stop the watcher and close the history have returned, so
  // another run is refused until then.
  if (lock.release) lock.release();
  print("watcher stopped");
  return 0;
}

}  // namespace desktop
