#pragma once
// The one way the desktop library reads the time: a rule is handed a Clock and never asks the
// system in the middle of its work, so a test can hand in a fixed one.
#include <chrono>

namespace desktop {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The computer's own clock.
const Clock& system_clock();

// A clock that says what it was last set to: for tests and for a run that must see one moment.
class FixedClock : public Clock {
 public:
  explicit FixedClock(TimePoint at) : at_(at) {}
  TimePoint now() const override { return at_; }
  void set(TimePoint at) { at_ = at; }

 private:
  TimePoint at_;
};

}  // namespace desktop
