#pragma once
// The program's own single-instance side for the runs that watch or look beside a watcher:
// the lock the terminal watcher takes and whether another run holds it (the held note is the
// controller's own by default).
#include <filesystem>

#include "desktop/pelorin_desktop/app/status_run.h"
#include "desktop/pelorin_desktop/app/watch_run.h"
#include "desktop/pelorin_desktop/app/window_start.h"
#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop {

StatusLookSeams program_status_seams();
WatchSeams program_watch_seams();
// The window's start: the lock as the watcher takes it, the show request, and whether the entry
// found the window library missing.
GuiSeams program_gui_seams(bool library_missing);

}  // namespace desktop
