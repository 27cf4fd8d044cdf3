#include "desktop/pelorin_desktop/watch/burst.h"

#include <utility>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"

namespace desktop {

Burst::Burst(SteadySeconds clock) : clock_(clock ? std::move(clock) : system_monotonic()) {}

bool Burst::hold(bool ready, bool settling) {
  const double now = clock_();
  if (ready && settling) {
    if (!since_) since_ = now;
    if (now - *since_ < COALESCE_MAX_SECONDS) return true;
  }
  // The ready files go on now, or the folder is quiet: the next burst starts afresh.
  if (ready || !settling) since_.reset();
  return false;
}

}  // namespace desktop
