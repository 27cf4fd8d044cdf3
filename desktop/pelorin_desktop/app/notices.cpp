/*
 * Decides which toast, if any, the tray is given: one for a status, a reminder to pin, or the
 * all-clear. The toast functions gather what the controller knows and leave the decision to the
 * policy, the reminder or allclear::look. reminder_look_for binds the pin and all-clear ones to a
 * controller and a reminder, and reminder_look calls them by turn, the pin reminder before the
 * all-clear.
 */
#include "desktop/pelorin_desktop/app/notices.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/all_clear.h"

namespace desktop {
namespace {

std::vector<words::Held> held_changes(Controller& controller) {
  std::vector<words::Held> held;
  for (const auto& entry : controller.waiting()) {
    // An entry without a path or a changed field gives an empty string there, and set_aside_from
    // is set only when the entry holds a string.
    words::Held one{entry.value("path", ""), entry.value("changed", "")};
    if (const auto from = entry.find("set_aside_from"); from != entry.end() && from->is_string())
      one.set_aside_from = from->get<std::string>();
    held.push_back(std::move(one));
  }
  return held;
}

// Hands a toast to the tray; false only when handing it over raised.
bool handed_over(const window::Notify& notify, const std::optional<Toast>& toast) {
  // Nothing to show, or no tray to show it, counts as handed over, so the caller does not take it
  // for a failure.
  if (!toast || !notify) return true;
  try {
    notify(toast->title, toast->body);
    return true;
  } catch (...) {
    caught_expected();
    return false;
  }
}

}  // namespace

std::optional<Toast> toast_for(Controller& controller, words::ToastPolicy& policy, const Status& status) {
  // The waiting changes are asked for on a red status only; for any other the policy gets an empty
  // list.
  const std::vector<words::Held> held =
      status.state() == State::RED ? held_changes(controller) : std::vector<words::Held>{};
  return policy.decide(status, controller.board().now(), held);
}

std::optional<Toast> pin_toast_for(Controller& controller, words::PinReminder& reminder, std::optional<TimePoint> now) {
  const TimePoint at = now ? *now : controller.board().now();
  const bool paused = controller.paused();
  const Status status = controller.board().status();
  // The order matters: whether pinning is set up is asked only when the run is not paused and the
  // light is green. In all other cases pinned stays empty, but the reminder is still asked, so it
  // hears of pauses and other lights.
  const bool witness = !paused && status.state() == State::GREEN && controller.pinning_set_up();
  std::optional<TimePoint> pinned;
  if (witness) {
    try {
      pinned = controller.pinned_at();
    } catch (...) {
      // A pin that cannot be read counts as none, so it never toasts.
      caught_expected();
    }
  }
  return reminder.decide(status, witness, pinned, at, paused);
}

std::optional<Toast> all_clear_toast_for(Controller& controller, std::optional<TimePoint> now,
                                         const std::function<std::string()>& here, const ZoneOffset& zone) {
  if (controller.paused() || !controller.engine()) return std::nullopt;
  const TimePoint at = now ? *now : controller.board().now();
  // Handed over as a function so that the light and the pause can be asked again at a later moment
  // than the status passed beside it.
  const auto still_green = [&controller] {
    return !controller.paused() && controller.board().status().state() == State::GREEN;
  };
  const std::string words = here ? here() : std::string();
  return allclear::look(controller.engine(), controller.board().status(), at, still_green, words, zone);
}

void reminder_look(const ReminderLook& look, std::optional<TimePoint> at, unsigned long turn) {
  if (!at) return;
  try {
    // A full look falls on turn 0 and on each multiple of LOOK_EVERY; the turns between only tell
    // the reminder the time.
    if (turn % LOOK_EVERY != 0) {
      if (look.seen) look.seen(*at);
      return;
    }
    std::optional<Toast> pin;
    try {
      if (look.pin) pin = look.pin(*at);
    } catch (...) {
      caught_expected();
      // The pin look failed, so the reminder is told the time here instead, and the all-clear
      // still gets its chance below.
      if (look.seen) look.seen(*at);
      pin.reset();
    }
    if (pin) {
      // The tray's answer is not looked at; only a hand-over that raised means it was not shown.
      if (!handed_over(look.notify, pin) && look.untold) look.untold();
      // Returns whether or not the hand-over worked, so one look offers at most one toast and the
      // all-clear waits for a later turn.
      return;
    }
    if (look.all_clear) handed_over(look.notify, look.all_clear(*at));
  } catch (...) {
    // The expiry thread goes on.
    caught_expected();
  }
}

// The closures hold the controller and the reminder by reference, so both must outlive the look;
// notify and here are moved in and belong to it.
ReminderLook reminder_look_for(Controller& controller, words::PinReminder& reminder, window::Notify notify,
                               std::function<std::string()> here) {
  return {
      .seen = [&reminder](TimePoint at) { reminder.seen(at); },
      .pin = [&controller, &reminder](TimePoint at) { return pin_toast_for(controller, reminder, at); },
      .untold = [&reminder] { reminder.untold(); },
      .all_clear = [&controller,
                    here = std::move(here)](TimePoint at) { return all_clear_toast_for(controller, at, here); },
      .notify = std::move(notify),
  };
}

}  // namespace desktop
