#include "desktop/pelorin_desktop/app/instance_seams.h"

#include <memory>

#include "desktop/pelorin_desktop/instance/app_lock.h"

namespace desktop {

StatusLookSeams program_status_seams() {
  StatusLookSeams seams;
  seams.app_running = [](const std::filesystem::path& root) { return app_running(root); };
  return seams;
}

WatchSeams program_watch_seams() {
  WatchSeams seams;
  seams.signals = true;
  seams.lock = [](const std::filesystem::path& root) {
    const auto guard = std::make_shared<Guard>(root);
    return WatchLock{.acquire = [guard] { return guard->acquire(); }, .release = [guard] { guard->release(); }};
  };
  return seams;
}

}  // namespace desktop
