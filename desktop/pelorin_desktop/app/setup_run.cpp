#include "desktop/pelorin_desktop/app/setup_run.h"

#include <iostream>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/schedule_front.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/always_held.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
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

SetupRunSeams program_setup_seams(const std::filesystem::path& home) {
  SetupRunSeams seams;
  seams.setup.check_backup = [home](const std::filesystem::path& folder, const std::filesystem::path& root) {
    backup::check_target(root, folder.string(), home);
  };
  seams.setup.always_held = [](const std::filesystem::path& root) {
    const PathSet held = always_held(root);
    return std::vector<std::string>(held.begin(), held.end());
  };
  seams.setup.held_even_unsealed = [](const std::filesystem::path& root) {
    const std::set<std::string> held = guard::held(root);
    return std::vector<std::string>(held.begin(), held.end());
  };
  seams.verdict = [home](const std::filesystem::path& root) {
    // Setup itself just sealed the folder, so the light is judged as a command's would be:
    // no watcher is assumed to run.
    Controller controller(ControllerInputs{.root = root, .home = home});
    const Status light = controller.check();
    const Status folder = controller.folder_status();
    return SetupVerdict{
        .folder_line = folder.line(), .green = folder.state() == State::GREEN, .status_line = light.line()};
  };
  if (this_platform() == Platform::windows) {
    seams.arm = [](const std::filesystem::path& root) {
      const std::unique_ptr<Scheduler> scheduler = for_platform();
      return jobs::arm(root, *scheduler, system_clock().now(), program_seal());
    };
  }
  return seams;
}

int setup_run(const Options& options, const std::filesystem::path& root, const SetupRunSeams& seams) {
  SetupArgs args;
  args.person = options.person;
  args.agent = options.agent;
  if (options.backup_to) args.backup_to = std::filesystem::path(*options.backup_to);
  args.now = system_clock().now();
  args.acknowledge_wipe = options.acknowledge_wipe;
  SetupSeams setup_seams = seams.setup;
  setup_seams.confirm_wipe = ask_for_the_wipe;
  SetupReport report;
  // Whatever stops setup is a refusal with its sentence: the seal library's own failures too
  // (a lock folder that cannot be made, a lock not had in time), which leave the folder as far
  // as it got, for a later setup to finish.
  try {
    report = setup(root, args, setup_seams);
  } catch (const Error& e) {
    say("refused: " + shown_text(e.what()));
    return 2;
  } catch (const seal::Error& e) {
    say("refused: " + shown_text(e.what()));
    return 2;
  } catch (const std::exception& e) {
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
      for (const std::string& name : seams.arm(root)) {
        if (!names.empty()) names += ", ";
        names += name;
      }
      say("scheduled: " + names + ", recorded in engine.json");
    } catch (const std::exception& e) {
      say("not scheduled: " + std::string(e.what()));
    }
  }
  if (!seams.verdict) return blocked ? 1 : 0;
  const SetupVerdict verdict = seams.verdict(root);
  say("engine folder: " + verdict.folder_line);
  say("status: " + verdict.status_line);
  return verdict.green ? 0 : 1;
}

}  // namespace desktop
