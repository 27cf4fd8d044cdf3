/*
 * Keeps the status board from showing an old green, on a thread that waits, runs one turn and
 * waits again until stop is set. The door's turn comes after the board's in each round.
 */
#include "desktop/pelorin_desktop/app/expiry_turn.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "seal/platform/thread_name.h"

namespace desktop {

void expiry_turn(Controller& controller, const std::function<void()>& door) {
  try {
    controller.board().expire(GREEN_LASTS);
    controller.recheck_stale();
  } catch (...) {
    // The next turn tries again.
    caught_expected();
  }
  if (!door) return;
  try {
    door();
  } catch (...) {
    caught_expected();
  }
}

std::thread start_expiry(Controller& controller, const StopEvent& stop, ExpiryTurns turns) {
  // The controller and stop are held by reference, so the caller must join this thread before
  // either goes away.
  return std::thread([&controller, &stop, turns = std::move(turns)] {
    seal::name_this_thread(EXPIRY_THREAD);
    unsigned long count = 0;
    while (!stop.wait_for(turns.every)) {
      std::optional<TimePoint> at;
      try {
        // Read before the turn runs, so turns.after gets the time the turn began.
        at = controller.board().now();
      } catch (...) {
        caught_expected();
      }
      try {
        expiry_turn(controller, turns.door);
        ++count;
        if (turns.after) turns.after(at, count);
      } catch (const std::exception&) {
        // The thread's last guard: the next turn tries again.
      }
    }
  });
}

}  // namespace desktop
