/*
 * Keeps the current light and passes each one put on the board to the listeners. set and expire
 * share one path: read the clocks, change the fields and copy the listener list under the lock,
 * then call the listeners without it. Both raise the generation, so a reader can notice a write
 * even when the status is equal to the last. A green set here is timed on two clocks, monotonic
 * for its age and wall for the text; expire keeps the wall time in stale_ once the green lapses.
 */
#include "desktop/pelorin_desktop/status/status_board.h"

#include <chrono>

namespace desktop {

const SteadySeconds& system_monotonic() {
  static const SteadySeconds clock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  return clock;
}

// last_set_ is filled by calling monotonic_, so monotonic_ must stay declared before it. A wall
// clock passed in is held by reference and has to outlive the board.
StatusBoard::StatusBoard(std::optional<Status> first, BoardClocks clocks)
    : wall_(clocks.wall != nullptr ? *clocks.wall : system_clock()),
      monotonic_(clocks.monotonic ? std::move(clocks.monotonic) : system_monotonic()),
      zone_(clocks.zone ? std::move(clocks.zone) : local_zone()),
      status_(first ? *first : not_checked()),
      last_set_(monotonic_()) {}

Status StatusBoard::status() const {
  std::lock_guard hold(lock_);
  return status_;
}

unsigned long long StatusBoard::generation() const {
  std::lock_guard hold(lock_);
  return generation_;
}

std::pair<Status, unsigned long long> StatusBoard::status_and_generation() const {
  std::lock_guard hold(lock_);
  return {status_, generation_};
}

Status StatusBoard::set(const std::optional<Status>& status) {
  if (!status) return set(Status::amber(could_not_check("the status given was nothing")));
  return set(*status);
}

Status StatusBoard::set(const Status& status) {
  // The clocks are read outside the lock: they are the caller's, and may be slow or take
  // locks of their own.
  const double mono = monotonic_();
  const TimePoint wall = wall_.now();
  std::vector<Listener> told;
  {
    std::lock_guard hold(lock_);
    status_ = status;
    ++generation_;
    last_set_ = mono;
    if (status.state() == State::GREEN) {
      green_wall_ = wall;
      green_monotonic_ = mono;
    } else {
      green_wall_.reset();
      green_monotonic_.reset();
    }
    // A new status ends an expired green. Without this reset the next expire would put the old
    // amber back over it.
    stale_.reset();
    // Copied so that a listener may itself call listen or read the board: the lock is free by then
    // and the list being walked does not change.
    told = listeners_;
  }
  tell(told, status);
  return status;
}

double StatusBoard::age() const {
  const double mono = monotonic_();
  std::lock_guard hold(lock_);
  return mono - last_set_;
}

std::pair<Status, double> StatusBoard::snapshot() const {
  const double mono = monotonic_();
  std::lock_guard hold(lock_);
  return {status_, mono - last_set_};
}

std::optional<TimePoint> StatusBoard::green_at() const {
  std::lock_guard hold(lock_);
  return green_wall_;
}

TimePoint StatusBoard::now() const { return wall_.now(); }

Status StatusBoard::expire(double max_age) {
  const double mono = monotonic_();
  const TimePoint wall = wall_.now();
  std::vector<Listener> told;
  std::optional<Status> amber;
  {
    std::lock_guard hold(lock_);
    std::optional<TimePoint> stale_moment;
    // Strictly older: with max_age 60, a green of exactly 60 seconds stands. The monotonic age
    // keeps a change of the system time from stretching or cutting a green's life.
    if (status_.state() == State::GREEN && green_monotonic_ && mono - *green_monotonic_ > max_age) {
      stale_moment = green_wall_;
    } else {
      // Holds a moment only while an expired amber stands; otherwise it is empty and the call ends
      // at the next test.
      stale_moment = stale_;
    }
    if (!stale_moment) return status_;
    // Worded afresh on each call because the text depends on today: the same moment reads "2:05
    // PM" on its own day and "Mar 4, 2:05 PM" on the next.
    amber = Status::amber(std::string(EXPIRED) + when_text(*stale_moment, wall, zone_));
    status_ = *amber;
    green_wall_.reset();
    green_monotonic_.reset();
    stale_ = stale_moment;
    ++generation_;
    told = listeners_;
  }
  tell(told, *amber);
  return *amber;
}

// The check finishes before set takes the lock, so a slow check does not hold up readers.
Status StatusBoard::refresh(const Check& check) { return set(judge(check)); }

void StatusBoard::listen(Listener listener) {
  std::lock_guard hold(lock_);
  listeners_.push_back(std::move(listener));
}

void StatusBoard::tell(const std::vector<Listener>& listeners, const Status& status) const {
  for (const Listener& listener : listeners) {
    try {
      listener(status);
    } catch (...) {
      // A listener never stops the light from changing, nor the listeners after it.
    }
  }
}

}  // namespace desktop
