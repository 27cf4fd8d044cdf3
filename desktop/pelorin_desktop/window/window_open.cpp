#include "desktop/pelorin_desktop/window/window_open.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop::window {
namespace {

// The script that takes the page to place, the place as a JSON (and so script) string.
std::string open_place_script(const std::optional<std::string>& place) {
  return "openPlace(" + (place ? nlohmann::json(*place).dump(-1, ' ', true) : std::string("null")) + ")";
}

}  // namespace

void reopen_window(Controller& controller, WebWindow& window, std::optional<std::string> place,
                   const OpenHooks& hooks) {
  if (hooks.tour.replaying && hooks.tour.replaying()) {
    const Status status = controller.refresh();
    if (real_red(controller, status, hooks.tour)) {
      if (hooks.tour.end_replay) hooks.tour.end_replay();
      place = "changes";
    }
  }
  window.show();
  if (hooks.first_paint) hooks.first_paint();
  if (hooks.tour.shown) hooks.tour.shown();
  try {
    window.run_script(open_place_script(place));
  } catch (const WindowFailure&) {
    // The window shows; the page stays where it was.
  }
}

bool open_at(RunState& state, Controller& controller, WebWindow* window, const std::optional<std::string>& place,
             const OpenHooks& hooks) {
  state.visible = true;
  std::string why;
  try {
    if (window == nullptr) throw WindowFailure("the window is not there");
    reopen_window(controller, *window, place, hooks);
    return true;
  } catch (const WindowFailure& e) {
    why = e.what();
    if (why.empty()) why = "window failure";
  } catch (...) {
    const std::exception& e = caught_expected();
    why = e.what();
    if (why.empty()) why = "error";
  }
  state.visible = false;
  if (hooks.notify) {
    try {
      hooks.notify(std::string(OPEN_FAILED), why + std::string(OPEN_FAILED_AFTER));
    } catch (...) {
      // A notification that cannot be shown is dropped.
      caught_expected();
    }
  }
  return false;
}

bool on_closing(RunState& state, WebWindow& window, const Tour& tour) {
  if (close_allowed(state.quitting, state.ending, state.visible)) return true;
  try {
    if (tour.window_closed) tour.window_closed();
  } catch (...) {
    caught_expected();
  }
  try {
    window.hide();
  } catch (const WindowFailure&) {
    // Still called off: the person's close never ends the program.
  }
  state.visible = false;
  return false;
}

bool quit(RunState& state, WebWindow* window, const std::function<void()>& stop_tray) {
  if (state.quit_taken.exchange(true)) return false;
  state.quitting = true;
  try {
    if (stop_tray) stop_tray();
  } catch (...) {
    caught_expected();
  }
  try {
    if (window) window->destroy();
  } catch (const WindowFailure&) {
    // The loop's end still follows from the window library's own quit.
  }
  return true;
}

}  // namespace desktop::window
