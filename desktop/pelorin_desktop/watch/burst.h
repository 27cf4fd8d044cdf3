#pragma once
// What the watcher keeps between passes so a burst of changes is sealed in one pass: ready
// files wait while another file of the same burst still changes, but never longer than 30
// seconds after the first was held back.
#include <optional>

#include "desktop/pelorin_desktop/status/status_board.h"

namespace desktop {

class Burst {
 public:
  // Empty: the system's monotonic clock.
  explicit Burst(SteadySeconds clock = {});
  // Whether the ready files wait, told whether some file is ready and whether some file is
  // still settling.
  bool hold(bool ready, bool settling);
  // The clock reading when a ready file was first held back in this burst.
  std::optional<double> since() const { return since_; }

 private:
  SteadySeconds clock_;
  std::optional<double> since_;
};

}  // namespace desktop
