#pragma once
// The rules of the window's opening and closing, and the tour's look at the light: pure answers
// over the run's flags, the board and the tour.
#include <functional>
#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop::window {

// The tour's seconds: its answer trusts the board's status only when set within this many.
inline constexpr double TOUR_FRESH_SECONDS = 120;

// What the window asks of the first-run tour. Each may be empty: an empty info counts as a
// tour that could not be asked, the others as nothing to tell.
struct Tour {
  std::function<nlohmann::json()> info{};
  std::function<void()> window_closed{};
  std::function<void()> shown{};
  std::function<bool()> replaying{};
  std::function<void()> end_replay{};
  // Whether the practice file waits for approval with its live and its sealed bytes each one of
  // the tour's two versions of it; raises when the practice view cannot be read.
  std::function<bool()> tours_own_change{};
};

// The window opens now when the tour has steps to show or the start is not the quiet one.
bool opens_window(bool show_tour, bool background);

// A close goes ahead when quitting, when the session ends, or when the window is hidden: a close
// the person did not make.
bool close_allowed(bool quitting, bool ending, bool visible);

// Whether the tour shows, asked at start: its info's "show"; a tour that cannot be asked shows
// exactly when the engine folder is not set up.
bool tour_shows(Controller& controller, const Tour& tour);

// Whether status is a red that is more than the tour's own practice change.
bool real_red(Controller& controller, const Status& status, const Tour& tour);

struct TourGate {
  bool real_red = true;
  bool could_not_check = true;
};

// From the board alone: a board never set, or set more than TOUR_FRESH_SECONDS ago, holds the
// tour back with could-not-check; otherwise the real red of its status.
TourGate tour_gate(Controller& controller, const Tour& tour);

}  // namespace desktop::window
