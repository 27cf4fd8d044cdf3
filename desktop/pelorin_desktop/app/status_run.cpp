/*
 * Takes the light for a one-time look and prints it. If another process runs on the engine folder,
 * light_now marks the controller so, then looks again and again until nothing is unproven or the
 * time is up. Only after that is the light judged, and a green without a watcher is turned amber.
 */
#include "desktop/pelorin_desktop/app/status_run.h"

#include <chrono>
#include <thread>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop {

Status light_now(Controller& controller, const StatusLookSeams& seams) {
  Engine* engine = controller.engine();
  if (engine != nullptr && seams.app_running && seams.app_running(*engine)) {
    controller.watched_elsewhere = true;
    controller.other_process = true;
    const SteadySeconds clock = seams.monotonic ? seams.monotonic : system_monotonic();
    const double deadline = clock() + STATUS_WAIT_SECONDS;
    // The look comes before the deadline test, so there is at least one even if time is short;
    // with half a second between looks, ten seconds allow about twenty.
    for (;;) {
      try {
        if (controller.unproven().empty()) break;
      } catch (...) {
        caught_expected();
        // The judgement below says what could not be read.
        break;
      }
      if (clock() >= deadline) break;
      if (seams.sleep) {
        seams.sleep(STATUS_LOOK_SECONDS);
      } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(STATUS_LOOK_SECONDS));
      }
    }
  }
  const Status light = judge([&]() -> std::optional<Status> { return controller.check(); });
  if (light.state() == State::GREEN && !controller.watching()) {
    // The green's own reason is kept after the warning.
    return Status::amber(std::string(NOT_WATCHING) + "; " + light.reason());
  }
  return light;
}

int run_status(Controller& controller, const StatusLookSeams& seams,
               const std::function<bool(std::string_view)>& printer) {
  const Status light = light_now(controller, seams);
  const std::string line = "status: " + light.line();
  if (printer) {
    printer(line);
  } else {
    say(line);
  }
  return light.state() == State::GREEN ? 0 : 1;
}

}  // namespace desktop
