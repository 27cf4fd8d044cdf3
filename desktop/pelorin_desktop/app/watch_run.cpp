#include "desktop/pelorin_desktop/app/watch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/core/release.h"
#include "desktop/pelorin_desktop/history/light_recorder.h"
#include "desktop/pelorin_desktop/platform/stop_signals.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "seal/platform/thread_name.h"

namespace desktop {
namespace {

// The light's history while the run watches: no line lands after the closed one, even from a
// watcher thread that outlived its wait.
struct HistoryRun {
  HistoryRun(Engine& engine, const Clock& clock) : recorder(engine, clock) {}
  Recorder recorder;
  std::atomic<bool> open{true};
};

// The expiry turn: a green nothing renewed turns amber, then the stale recheck; any failure
// is passed over.
void expiry_loop(Controller& controller, const StopEvent& stop, double every) {
  seal::name_this_thread(EXPIRY_THREAD);
  while (!stop.wait_for(every)) {
    try {
      controller.board().expire(GREEN_LASTS);
      controller.recheck_stale();
    } catch (const std::exception&) {
      // The thread's last guard: the next turn tries again.
    }
  }
}

}  // namespace

void StopEvent::set() {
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

  const auto history = std::make_shared<HistoryRun>(engine, controller.clock());
  history->recorder.opened();
  controller.board().listen([history](const Status& status) {
    if (history->open) history->recorder.heard(status);
  });
  controller.backups = true;
  controller.start_watcher(seams.times);
  // The expiry turn's recheck reads the watcher: its thread starts once the watcher is in place
  // and ends before the watcher is stopped.
  std::thread expiry([&] { expiry_loop(controller, stop, seams.expiry_seconds); });

  std::optional<std::string> shown;
  const double slice = std::min(0.1, seams.poll_seconds);
  while (!stop.is_set()) {
    const std::string line = controller.board().status().line();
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
  history->open = false;
  history->recorder.closed();
  signals.reset();
  if (lock.release) lock.release();
  print("watcher stopped");
  return 0;
}

}  // namespace desktop
