#pragma once
// Which status toasts: a red once per incident and reason, the unreadable-file red once until
// green, a lasting amber once per episode after 12 hours with the green that ends it saying so,
// and nothing else. The board calls it from whichever thread set the status; its lock makes each
// decision whole.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/words/toast_words.h"

namespace desktop::words {

inline constexpr std::chrono::hours AMBER_TOAST_AFTER{12};

class ToastPolicy {
 public:
  // The toast for a status just set on the board, or none. held: the changes waiting for the
  // person, handed only for a red.
  std::optional<Toast> decide(const Status& status, TimePoint now, const std::vector<Held>& held = {});

 private:
  std::mutex lock_;
  bool incident_ = false;
  std::set<std::string> toasted_;
  bool unreadable_told_ = false;
  std::optional<TimePoint> amber_since_;
  bool amber_told_ = false;
};

}  // namespace desktop::words
