/*
 * Puts the jobs on the system's scheduler or takes them off, then writes that state into the
 * engine folder. The scheduler comes first and decides the exit code: a refusal there gives 2 and
 * leaves the folder untouched, while trouble with the folder afterwards is only told. The
 * scheduler, clock and seal can be handed in through the front, and the program's own are used
 * where they are not.
 */
#include "desktop/pelorin_desktop/app/schedule_front.h"

#include <stdexcept>
#include <system_error>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/jobs/schedule_mark.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"

namespace desktop {
namespace {

std::string names_text(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Whether the folder is set up: its engine.json reads.
bool set_up(Engine& engine) {
  try {
    return read_config(engine).has_value();
  } catch (...) {
    caught_expected();
    return false;
  }
}

}  // namespace

jobs::SealNow program_seal() {
  return [](Engine& engine, std::string_view rel, std::string_view data, std::string_view by,
            const nlohmann::json& extra) {
    seal_now(engine, std::string(rel), std::string(data), std::string(by), extra);
  };
}

int run_schedule(bool remove, bool mark, const ScheduleFront& front) {
  // Removing without marking is allowed; scheduling without marking is a caller's mistake and
  // throws before anything is changed.
  if (!remove && !mark) throw std::logic_error("the jobs are never put on the scheduler without marking the folder");
  // Owns the platform's scheduler until the function returns; one handed in stays the caller's.
  std::unique_ptr<Scheduler> own;
  Scheduler* scheduler = front.scheduler;
  if (scheduler == nullptr) {
    own = for_platform();
    scheduler = own.get();
  }
  std::vector<std::string> names;
  try {
    if (remove) {
      names = jobs::unschedule_all(*scheduler);
      say(names.empty() ? std::string("removed: none were scheduled") : "removed: " + names_text(names));
    } else {
      names = jobs::schedule_all(*scheduler);
      say("scheduled: " + names_text(names));
    }
  } catch (const Error& e) {
    say("refused: " + std::string(e.what()));
    return 2;
  } catch (const std::invalid_argument& e) {
    say("refused: " + std::string(e.what()));
    return 2;
  }
  // Without an engine or a readable config there is nothing to mark, and the scheduler's change
  // alone counts as success.
  if (!mark || front.engine == nullptr || !set_up(*front.engine)) return 0;
  const TimePoint now = (front.clock ? *front.clock : system_clock()).now();
  try {
    jobs::mark_scheduled(*front.engine, !remove, now);
    // A removal records no list at all, which differs from recording an empty one.
    const std::optional<std::vector<std::string>> recorded =
        remove ? std::nullopt : std::optional<std::vector<std::string>>(names);
    jobs::record_schedule(*front.engine, recorded, scheduler->system(), now, front.seal ? front.seal : program_seal());
  } catch (...) {
    // The scheduler has already been changed and is not put back, so the line says both halves and
    // the exit code stays 0.
    const std::exception& e = caught_expected();
    say(std::string("the jobs are ") + (remove ? "off" : "on") +
        " the scheduler, but the engine folder could not be marked: " + e.what());
  }
  return 0;
}

}  // namespace desktop
