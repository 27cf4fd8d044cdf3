#pragma once
// The start of the window and tray, up to the window program: without a window library it says
// so and starts nothing; a folder another run already holds gets a show request instead of a
// second window; otherwise the window program runs holding the folder's single-instance lock.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/pelorin_desktop/app/watch_run.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop {

inline constexpr std::string_view ALREADY_RUNS = "Pelorin already runs for this engine folder.";
inline constexpr std::string_view ASKED_TO_OPEN =
    "Pelorin already runs for this engine folder; its window was asked to open. If it is pelorin --watch (in a "
    "terminal or a service), it has no window to show.";

// The window program: runs the window and tray until they end and answers the exit code; quiet
// is the start at sign-in.
using WindowProgram = std::function<int(Controller& controller, bool quiet)>;

struct GuiSeams {
  // Whether this build has no window library here; asked only when no window program is handed
  // in, before anything is locked or asked.
  std::function<bool()> library_missing{};
  // The folder's single-instance lock: taken, held by another run, or raising when its file
  // cannot be made or opened.
  std::function<WatchLock(Engine& engine)> lock{};
  // Leaves a show request for the running program; raises when it cannot be written.
  std::function<void(Engine& engine)> request_show{};
};

// No window program handed in: the program's own, which this version does not have yet.
int run_one_gui(Controller& controller, const WindowProgram& window, bool background, const GuiSeams& seams,
                const std::function<bool(std::string_view)>& printer = {});

}  // namespace desktop
