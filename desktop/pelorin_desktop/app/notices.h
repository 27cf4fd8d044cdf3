#pragma once
// The window program's toasts: the policy's answer for each status set on the board, and the
// expiry thread's reminder look, which asks the stale-pin reminder once a minute and, in a
// minute it gave nothing, the daily all-clear.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/status/toast.h"
#include "desktop/pelorin_desktop/window/window_open.h"
#include "desktop/pelorin_desktop/words/pin_reminder.h"
#include "desktop/pelorin_desktop/words/toast_policy.h"

namespace desktop {

// The look asks the reminder on every LOOK_EVERY-th turn of the expiry thread: once a minute.
inline constexpr unsigned long LOOK_EVERY = 4;

// The policy's toast for a status set on the board: a red is handed the changes waiting.
std::optional<Toast> toast_for(Controller& controller, words::ToastPolicy& policy, const Status& status);
// The stale-pin toast at now (the board's clock when none).
std::optional<Toast> pin_toast_for(Controller& controller, words::PinReminder& reminder,
                                   std::optional<TimePoint> now = std::nullopt);
// The all-clear at now (the board's clock when none), read in the zone; here gives the words
// beside the tray's light. Nothing while paused or without an engine folder.
std::optional<Toast> all_clear_toast_for(Controller& controller, std::optional<TimePoint> now,
                                         const std::function<std::string()>& here,
                                         const ZoneOffset& zone = local_zone());

// What one reminder look uses.
struct ReminderLook {
  std::function<void(TimePoint at)> seen;
  std::function<std::optional<Toast>(TimePoint at)> pin;
  std::function<void()> untold;
  std::function<std::optional<Toast>(TimePoint at)> all_clear;
  window::Notify notify;
};
// The look after expiry turn number turn (from 1) at its time (none: the clock could not be
// read, and nothing is looked at). Every failure is passed over.
void reminder_look(const ReminderLook& look, std::optional<TimePoint> at, unsigned long turn);
// The same over the controller and its reminder.
ReminderLook reminder_look_for(Controller& controller, words::PinReminder& reminder, window::Notify notify,
                               std::function<std::string()> here);

}  // namespace desktop
