#pragma once
// The status look (--status): the light as a run beside the running program sees it. Beside a
// running watcher it first waits a short while for that watcher to seal, or name as pending,
// each change it has not accounted for yet, so an agent's edit of a moment ago is never called
// red; a green nothing watches is amber, since the next write would go unsealed. It only
// looks: no seal pass, no guard row and no held note is written.
#include <filesystem>
#include <functional>
#include <string_view>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr double STATUS_WAIT_SECONDS = 10.0;
inline constexpr double STATUS_LOOK_SECONDS = 0.5;

struct StatusLookSeams {
  // Whether another process holds the folder's single-instance lock.
  std::function<bool(Engine& engine)> app_running{};
  // Waits this many seconds; empty: the thread sleeps. The wait is timed on the controller's
  // monotonic clock either way.
  std::function<void(double seconds)> sleep{};
  // The monotonic clock the wait is bounded by; empty: the system's.
  SteadySeconds monotonic{};
};

// The light as a look from outside a running watcher.
Status light_now(Controller& controller, const StatusLookSeams& seams);
// Prints "status: " and the light's line; 0 on green, else 1.
int run_status(Controller& controller, const StatusLookSeams& seams,
               const std::function<bool(std::string_view)>& printer = {});

}  // namespace desktop
