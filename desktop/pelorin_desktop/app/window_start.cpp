#include "desktop/pelorin_desktop/app/window_start.h"

#include <string>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop {

int run_one_gui(Controller& controller, const WindowProgram& window, bool background, const GuiSeams& seams,
                const std::function<bool(std::string_view)>& printer) {
  const auto print = [&](std::string_view line) { return printer ? printer(line) : say(line); };
  // Nothing is locked, asked or written before the window library is known to be there.
  if (!window && (!seams.library_missing || seams.library_missing())) {
    print(NO_WINDOW_LIBRARY);
    return 2;
  }
  std::optional<WatchLock> held;
  if (Engine* engine = controller.engine(); engine && seams.lock) {
    WatchLock lock = seams.lock(*engine);
    bool taken = false;
    try {
      taken = lock.acquire && lock.acquire();
    } catch (...) {
      caught_expected();
      // A lock file that cannot be made lets the window start without the lock, and so without
      // the held note; the light says what is wrong with the folder.
      lock = {};
    }
    if (lock.acquire && !taken) {
      // One folder never gets a second window: the running one is asked to open its own.
      if (background) {
        print(ALREADY_RUNS);
        return 0;
      }
      try {
        if (seams.request_show) seams.request_show(*engine);
      } catch (...) {
        caught_expected();
        print(ALREADY_RUNS);
        return 0;
      }
      print(ASKED_TO_OPEN);
      return 0;
    }
    if (taken) {
      controller.sharing = true;
      held = std::move(lock);
    }
  }
  struct LetGo {
    std::optional<WatchLock>& held;
    ~LetGo() {
      if (held && held->release) held->release();
    }
  } let_go{held};
  if (!window) {
    print("refused: the window is not built in this version yet");
    return 2;
  }
  return window(controller, background);
}

}  // namespace desktop
