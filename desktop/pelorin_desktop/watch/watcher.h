#pragma once
// The running program's watcher: a thread named "pelorin-watcher" that runs one turn, then
// waits a few seconds. A turn is the minute's refresh when one is due (at once, then 60
// seconds after the last one began) and the cheap poll otherwise, never both. An ordinary
// exception from either is dropped, so nothing a turn meets ends the thread.
#include <functional>
#include <memory>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/status/status_board.h"

namespace desktop {

using WatcherTurn = std::function<void()>;

struct WatcherTimes {
  // The wait after each turn, and the time from the start of one refresh to the next.
  double poll_seconds = POLL_SECONDS;
  double verify_seconds = VERIFY_SECONDS;
  // The clock the refreshes are timed by; empty: the system's monotonic clock.
  SteadySeconds clock{};
};

inline constexpr double WATCHER_STOP_WAIT = 5.0;
inline constexpr const char* WATCHER_THREAD = "pelorin-watcher";

class Watcher {
 public:
  Watcher(WatcherTurn poll, WatcherTurn refresh, WatcherTimes times = {});
  // Stops the thread, waiting for it as stop() does.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The thread exists, is alive and has not been told to stop.
  bool running() const;
  // Makes and starts a new thread.
  void start();
  // Tells the thread to stop and, unless called from the thread itself, waits up to wait
  // seconds for it to end. A thread that outlives the wait ends by itself after its turn.
  void stop(double wait = WATCHER_STOP_WAIT);

  struct Run;

 private:
  WatcherTurn poll_;
  WatcherTurn refresh_;
  WatcherTimes times_;
  std::shared_ptr<Run> run_;
};

}  // namespace desktop
