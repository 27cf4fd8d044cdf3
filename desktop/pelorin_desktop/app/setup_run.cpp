#include "desktop/pelorin_desktop/app/setup_run.h"

#include <iostream>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/schedule_front.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"
#include "desktop/pelorin_desktop/platform/terminal.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

// An agent can run the program too, so the wipe's acknowledgement is taken only as a typed
// yes from a person at the terminal.
void ask_for_the_wipe() {
  if (!person_at_terminal()) refuse(std::string(WIPE_NOBODY));
  std::cout << WIPE_QUESTION << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) answer.clear();
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  if (answer != "yes") refuse(std::string(WIPE_DECLINED));
}

}  // namespace

SetupRunSeams program_setup_seams(const std::filesystem::path& home, ControllerInputs light) {
  SetupRunSeams seams;
  seams.home = home;
  seams.verdict = [home, light = std::move(light)](Engine& engine) {
    // Setup itself just sealed the folder, so the light is judged as a command's would be:
    // no watcher is assumed to run.
    ControllerInputs inputs = light;
    inputs.engine = {&engine, ""};
    inputs.home = home;
    Controller controller(std::move(inputs));
    const Status light = controller.check();
    const Status folder = controller.folder_status();
    return SetupVerdict{
        .folder_line = folder.line(), .green = folder.state() == State::GREEN, .status_line = light.line()};
  };
  if (this_platform() == Platform::windows) {
    seams.arm = [](Engine& engine) {
      const std::unique_ptr<Scheduler> scheduler = for_platform();
      return jobs::arm(engine, *scheduler, system_clock().now(), program_seal());
    };
  }
  return seams;
}

int setup_run(const Options& options, Engine& engine, const SetupRunSeams& seams) {
  SetupArgs args;
  args.person = options.person;
  args.agent = options.agent;
  if (options.backup_to) args.backup_to = std::filesystem::path(*options.backup_to);
  args.now = system_clock().now();
  args.acknowledge_wipe = options.acknowledge_wipe;
  args.home = seams.home;
  SetupSeams setup_seams;
  setup_seams.confirm_wipe = ask_for_the_wipe;
  SetupReport report;
  // Whatever stops setup is a refusal with its sentence: the seal library's own failures too
  // (a lock folder that cannot be made, a lock not had in time), which leave the folder as far
  // as it got, for a later setup to finish.
  try {
    report = setup(engine, args, setup_seams);
  } catch (const Error& e) {
    say("refused: " + shown_text(e.what()));
    return 2;
  } catch (const seal::Error& e) {
    say("refused: " + shown_text(e.what()));
    return 2;
  } catch (const std::exception& e) {
    // The command's top: any failure, a bug too, is said as its refusal.
    say("refused: " + shown_text(e.what()));
    return 2;
  }
  bool blocked = false;
  for (const std::string& line : report.lines()) {
    say(line);
    if (line.starts_with("nothing was sealed: ")) blocked = true;
  }
  // A scheduler's refusal is only a line of the report: setup itself stands, and the status
  // then shows the jobs missing.
  if (seams.arm) {
    try {
      std::string names;
      for (const std::string& name : seams.arm(engine)) {
        if (!names.empty()) names += ", ";
        names += name;
      }
      say("scheduled: " + names + ", recorded in engine.json");
    } catch (...) {
      const std::exception& e = caught_expected();
      say("not scheduled: " + std::string(e.what()));
    }
  }
  if (!seams.verdict) return blocked ? 1 : 0;
  const SetupVerdict verdict = seams.verdict(engine);
  say("engine folder: " + verdict.folder_line);
  say("status: " + verdict.status_line);
  return verdict.green ? 0 : 1;
}

}  // namespace desktop
