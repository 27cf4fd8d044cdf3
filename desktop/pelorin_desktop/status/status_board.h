#pragma once
// The running program's one current status, which the tray, the toast policy and the light's
// history listen to and the window reads. Thread-safe: one plain lock guards every field and is
// held only for a few reads and writes; listeners are told after it is let go, on the thread
// that set the board, in the order they were added.
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop {

// Seconds on a clock that never goes back.
using SteadySeconds = std::function<double()>;
// The system's own monotonic clock.
const SteadySeconds& system_monotonic();

struct BoardClocks {
  // Gives UTC moments; nullptr: the system clock.
  const Clock* wall = nullptr;
  // Empty: the system's monotonic clock.
  SteadySeconds monotonic{};
  // The zone the expired amber's time is said in; empty: this computer's.
  ZoneOffset zone{};
};

using Listener = std::function<void(const Status&)>;

class StatusBoard {
 public:
  // The first status is the one given, or "not checked yet".
  explicit StatusBoard(std::optional<Status> first = std::nullopt, BoardClocks clocks = {});
  StatusBoard(const StatusBoard&) = delete;
  StatusBoard& operator=(const StatusBoard&) = delete;

  Status status() const;
  unsigned long long generation() const;
  std::pair<Status, unsigned long long> status_and_generation() const;
  // Puts the status on the board, tells the listeners, and gives it back. Nothing (a check
  // upstream that gave none) becomes amber, so a stale green can never stand.
  Status set(const Status& status);
  Status set(const std::optional<Status>& status);
  // Seconds on the monotonic clock since the last set; an expire is not a set.
  double age() const;
  // The status and its age, read together.
  std::pair<Status, double> snapshot() const;
  // The moment a check last put the green now on the board; none while it is not green.
  std::optional<TimePoint> green_at() const;
  // The board's wall clock: every text about the light's time is said from it.
  TimePoint now() const;
  // Turns a green older than max_age seconds into amber "could not check since {when}", or
  // sets that amber again while it stands; otherwise changes nothing and tells nobody.
  Status expire(double max_age);
  // set(judge(check)).
  Status refresh(const Check& check);
  void listen(Listener listener);

 private:
  void tell(const std::vector<Listener>& listeners, const Status& status) const;

  const Clock& wall_;
  SteadySeconds monotonic_;
  ZoneOffset zone_;
  mutable std::mutex lock_;
  Status status_;
  std::vector<Listener> listeners_;
  unsigned long long generation_ = 0;
  std::optional<TimePoint> green_wall_;
  std::optional<double> green_monotonic_;
  double last_set_ = 0;
  std::optional<TimePoint> stale_;
};

}  // namespace desktop
