#include "desktop/pelorin_desktop/app/gui_program.h"

#include <string>

#include "desktop/pelorin_desktop/app/gui_run.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/tray_object.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/app/window_object.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"
#include "desktop/pelorin_desktop/install_check/user_run_key.h"
#include "desktop/pelorin_desktop/job_runs/health_sources.h"
#include "desktop/pelorin_desktop/platform/own_program.h"
#include "desktop/pelorin_desktop/platform/user_registry.h"
#include "desktop/pelorin_desktop/tray/tray_picture.h"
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
    // Start at sign-in asks the system's own registry, where it has one, about the installed
    // program; a run from source is never started at sign-in.
    autostart::UserRunKey run_key;
    const std::optional<std::filesystem::path> program = own_program_path();
    const own_files::ProgramFolder folder = own_files::installed_dir(program);
    run.api.sign_in = autostart::Place{.installed = program && !folder.from_source && !folder.folder.empty(),
                                       .program = program.value_or(std::filesystem::path()),
                                       .key = user_registry_here() ? &run_key : nullptr};
    run.tour = window::tour_hooks(controller, run.api.sign_in);
    run.signals = true;
    // The tray is loaded once the window's library holds the display; without it the window runs
    // alone, and the self-test says so.
    std::string tray_why;
    run.tray = load_tray_system(program_folder / TRAY_OBJECT, tray_why);
    run.mark = std::make_shared<const tray::Mark>(tray::Mark::from_folder(program_folder / "assets"));
    run.api.tray_mark = run.mark;
    return run_gui(controller, quiet, run);
  };
}

}  // namespace desktop
