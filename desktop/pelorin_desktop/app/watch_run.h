#pragma once
// The terminal watcher (--watch): seals exactly what the window program seals, with no window.
// It takes the folder's single-instance lock, keeps the light's history, expires a green
// nothing renewed, runs the watcher thread and prints each new status line until it is told to
// stop, by a caller or by the interrupt or terminate signal; stopping cleanly exits 0 whatever
// the light showed.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr double STOP_WAIT_SECONDS = 25.0;
inline constexpr double EXPIRY_SECONDS = 15.0;
inline constexpr const char* EXPIRY_THREAD = "pelorin-green-expiry";

// Set once, by any thread; waited on by the others.
class StopEvent {
 public:
  void set();
  bool is_set() const;
  // Waits up to seconds; answers whether the event is set.
  bool wait_for(double seconds) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// The folder's single-instance lock as the watcher holds it.
struct WatchLock {
  // Taken: true; held by another run: false; a lock file that cannot be made or opened raises.
  std::function<bool()> acquire{};
  std::function<void()> release{};
};

struct WatchSeams {
  std::function<WatchLock(Engine& engine)> lock{};
  // Route the interrupt and terminate signals to the stop event (the program's main thread).
  bool signals = false;
  // How often the loop looks at the board, and the expiry turn's interval.
  double poll_seconds = 1.0;
  double expiry_seconds = EXPIRY_SECONDS;
  WatcherTimes times{};
};

int run_watch(Controller& controller, StopEvent& stop, const WatchSeams& seams,
              const std::function<bool(std::string_view)>& printer = {});

}  // namespace desktop
