/*
 * Hands out one shared, stateless reader of the system time, built on first use.
 */
#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop {
namespace {

class SystemClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace desktop
