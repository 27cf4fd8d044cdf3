/*
 * Fills the seams with the program's own lock, presence check and show request, so that a window
 * start and a terminal watch take the same kind of lock.
 */
#include "desktop/pelorin_desktop/app/instance_seams.h"

#include <memory>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/instance/show_request.h"

namespace desktop {

StatusLookSeams program_status_seams() {
  StatusLookSeams seams;
  seams.app_running = [](Engine& engine) { return app_running(engine); };
  return seams;
}

WatchSeams program_watch_seams() {
  WatchSeams seams;
  seams.signals = true;
  seams.lock = [](Engine& engine) {
    // Both closures share one Guard, so release acts on the object that acquire used, and it lives
    // until the last copy of either closure is gone.
    const auto guard = std::make_shared<Guard>(engine);
    return WatchLock{.acquire = [guard] { return guard->acquire(); }, .release = [guard] { guard->release(); }};
  };
  return seams;
}

GuiSeams program_gui_seams(bool library_missing) {
  GuiSeams seams;
  seams.lock = program_watch_seams().lock;
  seams.request_show = [](Engine& engine) { request_show(engine); };
  seams.library_missing = [library_missing] { return library_missing; };
  return seams;
}

}  // namespace desktop
