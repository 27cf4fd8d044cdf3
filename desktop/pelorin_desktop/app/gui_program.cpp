#include "desktop/pelorin_desktop/app/gui_program.h"

#include <string>

#include "desktop/pelorin_desktop/app/gui_run.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/app/window_object.h"
#include "desktop/pelorin_desktop/runs/health_sources.h"
#include "desktop/pelorin_desktop/window/tour_link.h"

namespace desktop {

WindowProgram gui_program(const std::filesystem::path& program_folder, door_connect::DoorContext door) {
  return [program_folder, door = std::move(door)](Controller& controller, bool quiet) {
    std::string why;
    window::WindowSystem* system = load_window_system(program_folder / WINDOW_OBJECT, why);
    if (system == nullptr) {
      say("refused: Pelorin could not open its window: " + why +
          ". To seal writes without it, run this program with --watch in a terminal.");
      return 2;
    }
    GuiRun run;
    run.system = system;
    run.web_folder = program_folder / WEB_FOLDER;
    run.api.site_address = SITE_ADDRESS;
    run.api.wake_sources = runs::program_health_sources();
    run.api.door = door;
    run.tour = window::tour_hooks(controller);
    run.signals = true;
    return run_gui(controller, quiet, run);
  };
}

}  // namespace desktop
