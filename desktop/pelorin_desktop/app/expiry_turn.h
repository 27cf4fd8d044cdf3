#pragma once
// The expiry thread "pelorin-green-expiry" of a run that watches the folder: every turn a green
// nothing renewed turns amber and a board nobody set is checked apart from the watcher; the
// window program adds the door's pin requests, under a guard of their own so that they can
// never hold the expiry back.
#include <functional>
#include <optional>
#include <thread>

#include "desktop/pelorin_desktop/app/watch_run.h"
#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop {

struct ExpiryTurns {
  double every = EXPIRY_SECONDS;
  // The door's pin request turn; empty for the terminal watcher.
  std::function<void()> door{};
  // After each turn, with the turn's time (none when the board's clock could not be read) and
  // the count of turns so far, from 1.
  std::function<void(std::optional<TimePoint> at, unsigned long turn)> after{};
};

// One turn: the expiry and the stale recheck, then the door's turn; each passes over its own
// failure.
void expiry_turn(Controller& controller, const std::function<void()>& door = {});

// The thread, until stop is set.
std::thread start_expiry(Controller& controller, const StopEvent& stop, ExpiryTurns turns);

}  // namespace desktop
