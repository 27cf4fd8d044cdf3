/*
 * Decides at each look whether the reminder is due. The public methods take the lock, and look()
 * takes none, so it must be called with the lock held.
 */
#include "desktop/pelorin_desktop/words/pin_reminder.h"

#include <string>

#include "desktop/pelorin_desktop/words/ring_words.h"

namespace desktop::words {

void PinReminder::look(TimePoint now) {
  // The first look always sets awake_since_, so decide can dereference it after calling this.
  if (!last_look_ || now - *last_look_ > WAKE_GAP || now < *last_look_) awake_since_ = now;
  last_look_ = now;
}

void PinReminder::seen(TimePoint now) {
  const std::lock_guard hold(lock_);
  look(now);
}

void PinReminder::untold() {
  const std::lock_guard hold(lock_);
  reminded_.reset();
}

std::optional<Toast> PinReminder::decide(const Status& status, bool witness, const std::optional<TimePoint>& pinned,
                                         TimePoint now, bool paused) {
  const std::lock_guard hold(lock_);
  look(now);
  if (paused) return std::nullopt;
  if (status.state() != State::GREEN || !witness || !pinned) return std::nullopt;
  if (now - *pinned <= PIN_FRESH) {
    // A fresh pin re-arms the reminder for the next one that grows old.
    reminded_.reset();
    return std::nullopt;
  }
  // pinned has a value here, so an empty reminded_ never equals it. The pin is marked only when a
  // toast is given, so one held back by the grace time comes later.
  if (reminded_ == pinned || now - *awake_since_ < AWAKE_GRACE) return std::nullopt;
  reminded_ = pinned;
  std::string body(PIN_BODY);
  body.replace(body.find("{hours}"), 7, std::to_string(PIN_FRESH.count()));
  return Toast{std::string(PIN_TITLE), std::move(body)};
}

}  // namespace desktop::words
