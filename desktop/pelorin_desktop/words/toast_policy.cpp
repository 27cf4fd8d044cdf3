/*
 * Decides whether a status just set deserves a toast, using what has been told since the last
 * green. Green clears that memory; red and amber add to it, and grey leaves it alone. There is no
 * timer, so a lasting amber is told only when decide is called again after the wait.
 */
#include "desktop/pelorin_desktop/words/toast_policy.h"

namespace desktop::words {

std::optional<Toast> ToastPolicy::decide(const Status& status, TimePoint now, const std::vector<Held>& held) {
  const std::lock_guard hold(lock_);
  switch (status.state()) {
    case State::GREEN: {
      // Read before the reset below, which would lose the fact that an amber was told.
      const bool recovered = amber_told_;
      incident_ = false;
      toasted_.clear();
      unreadable_told_ = false;
      amber_since_.reset();
      amber_told_ = false;
      if (recovered) return Toast{std::string(APP_TITLE), std::string(RECOVERED_BODY)};
      return std::nullopt;
    }
    case State::RED: {
      const std::string unreadable = held.empty() ? unreadable_body(status) : std::string();
      if (!unreadable.empty()) {
        // Neither opens an incident nor counts as a reason told.
        if (incident_ || unreadable_told_) return std::nullopt;
        unreadable_told_ = true;
        return Toast{std::string(UNREADABLE_TITLE), unreadable};
      }
      // A new reason within the same incident still toasts; a repeated one does not, even after an
      // amber or grey in between.
      if (incident_ && toasted_.contains(status.reason())) return std::nullopt;
      incident_ = true;
      toasted_.insert(status.reason());
      std::string body = red_body(status, held);
      if (held.empty() && body == RED_RECORD) {
        // Only the general body is replaced, and one guard part with a kind is enough. Parts that
        // merely could not be read or written have none.
        for (const std::optional<std::string>& kind : guard_kinds(status.reason())) {
          if (!kind) continue;
          body = GUARD_BODY;
          break;
        }
      }
      return Toast{red_title(status, held), std::move(body)};
    }
    case State::AMBER:
      // Red and grey do not restart this clock: amber at 08:00, red at noon and amber again at
      // 20:00 makes 12 hours.
      if (!amber_since_) amber_since_ = now;
      if (!amber_told_ && now - *amber_since_ >= AMBER_TOAST_AFTER) {
        amber_told_ = true;
        return Toast{std::string(APP_TITLE), amber_body(status)};
      }
      return std::nullopt;
    case State::GREY:
      // The person's own pause, or a folder not set up: an incident or episode stays open.
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace desktop::words
