/*
 * Decides when the window opens, when a close goes ahead and whether a red holds the tour back.
 * tour_gate checks that the board is fresh, then leaves the judgement to real_red. Where a red
 * cannot be shown to be the tour's own, it counts as real.
 */
#include "desktop/pelorin_desktop/window/window_rules.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop::window {

bool opens_window(bool show_tour, bool background) { return show_tour || !background; }

bool close_allowed(bool quitting, bool ending, bool visible) { return quitting || ending || !visible; }

bool tour_shows(Controller& controller, const Tour& tour) {
  try {
    if (tour.info) {
      const nlohmann::json info = tour.info();
      // Info that is not an object means no tour; only an empty or raising info falls through to
      // the set-up check.
      return info.is_object() && info.value("show", false) == true;
    }
  } catch (...) {
    caught_expected();
  }
  return !controller.is_set_up();
}

bool real_red(Controller& controller, const Status& status, const Tour& tour) {
  if (status.state() != State::RED) return false;
  if (status.reason() != TOURS_OWN_RED || controller.engine() == nullptr) return true;
  if (!tour.tours_own_change) return true;
  try {
    return !tour.tours_own_change();
  } catch (...) {
    // A practice view that cannot be read counts as a real red.
    caught_expected();
    return true;
  }
}

TourGate tour_gate(Controller& controller, const Tour& tour) {
  StatusBoard& board = controller.board();
  const auto [status, age] = board.snapshot();
  // The empty braces give TourGate's defaults, both true. An age of 120 is still judged; 121 is
  // not.
  if (board.generation() == 0 || age > TOUR_FRESH_SECONDS) return {};
  return {real_red(controller, status, tour), false};
}

}  // namespace desktop::window
