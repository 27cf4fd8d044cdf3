#pragma once
// The stale-pin reminder: on a green record with a witness set up, a newest good pin older than
// 24 hours toasts once per pin, never within 30 minutes of the computer waking or the program
// starting. Looks more than 5 minutes apart, or a clock set back, count as a wake.
#include <chrono>
#include <mutex>
#include <optional>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/words/toast_words.h"

namespace desktop::words {

inline constexpr std::chrono::minutes WAKE_GAP{5};
inline constexpr std::chrono::minutes AWAKE_GRACE{30};

class PinReminder {
 public:
  // The stale-pin toast at a look, or none. witness: a witness is set up; pinned: when it took
  // the newest good pin. A paused look still counts as a look.
  std::optional<Toast> decide(const Status& status, bool witness, const std::optional<TimePoint>& pinned, TimePoint now,
                              bool paused);
  // A look that did not ask about the pin.
  void seen(TimePoint now);
  // The toast last handed out was never shown: the next look may give it again.
  void untold();

 private:
  void look(TimePoint now);

  std::mutex lock_;
  std::optional<TimePoint> awake_since_;
  std::optional<TimePoint> last_look_;
  std::optional<TimePoint> reminded_;
};

}  // namespace desktop::words
