/*
 * Gathers the light, the folders, the clock and the computer's facts into the inputs
 * support::report turns into text. A status passed in is used as it stands; without one, the
 * watcher's recent light or a full refresh is taken under the app lock.
 */
#include "desktop/pelorin_desktop/support/support_report.h"

#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop {

std::string Controller::support_report(const std::optional<Status>& status) {
  Status light = status.value_or(Status::grey("not checked yet"));
  if (!status) {
    const std::lock_guard guard(lock_);
    light = watched_here() ? board_.status() : board_.refresh([&]() -> std::optional<Status> {
      return refresh_locked(FullChoice{}, guard::Programs::full);
    });
  }
  support::ReportInputs inputs;
  inputs.state = std::string(state_value(light.state()));
  inputs.line = light.line();
  inputs.engine = engine_;
  inputs.home = home_;
  inputs.now = clock_.now();
  inputs.program = install_.value_or(own_files::ProgramFolder{});
  inputs.computer = support::this_computer();
  return support::report(inputs);
}

}  // namespace desktop
