/*
 * Makes one pin attempt as a short job and turns its outcome into an exit code, a word and a line,
 * 0 going with ok and 3 with amber. The switch is looked at first, then the pack key, then the
 * decision, and only a decision to pin gets as far as the lock. From there the pin is either asked
 * of the running program or taken by the job's own controller, and an answer from either is read
 * by the same function.
 */
#include "desktop/pelorin_desktop/job_runs/weekly_pin.h"

#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"

namespace desktop::auto_pin {
namespace {

std::string text_of(const nlohmann::json& answer, const char* key) {
  const auto found = answer.find(key);
  return found != answer.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only a boolean true under "ok" counts as pinned. A missing "ok", or one of another type such as
// the text "true", gives code 3 and amber.
WeeklyPin from_answer(const nlohmann::json& answer) {
  const auto ok = answer.find("ok");
  if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
    const std::string line = text_of(answer, "line");
    return {0, "ok", "The weekly pin: " + (line.empty() ? std::string("Pinned.") : line)};
  }
  const std::string error = text_of(answer, "error");
  return {3, "amber", "The weekly pin was due and was not taken: " + (error.empty() ? "no reason given" : error)};
}

}  // namespace

WeeklyPin run_weekly(Engine& engine, TimePoint now, const WeeklyInputs& inputs) {
  const pins::SwitchBuild& build = inputs.pin.build;
  if (!switch_on(engine, build)) return {0, "ok", std::string(OFF)};
  ControllerInputs made{.engine = {&engine, ""},
                        .home = inputs.home,
                        .guard = inputs.guard,
                        .install = inputs.install,
                        .window_library = inputs.window_library};
  Controller controller(std::move(made));
  controller.pin_inputs = inputs.pin;
  bool pack = false;
  // A key lookup that throws counts as no pack, so the decision is still made.
  try {
    pack = (inputs.pin.pack_key ? inputs.pin.pack_key(engine) : usable_pack_key(engine)).has_value();
  } catch (...) {
    caught_expected();
    pack = false;
  }
  const Decision decision = decide(engine, now, true, pack, build);
  // Not pinning is an ordinary outcome with code 0, unless the decision wants a look.
  if (!decision.pin) return {decision.look ? 3 : 0, decision.look ? "amber" : "ok", decision.line};
  // Two programs sealing one store at once is the hazard, and Pin now seals first: beside a
  // running program the job only asks it.
  if (app_running(engine)) {
    const pin_request::Asked asked = pin_request::ask(engine, now, inputs.ask_seconds, inputs.ask_step, inputs.ask);
    if (asked.already_waiting) return {3, "amber", std::string(ALREADY_ASKED)};
    if (!asked.answer) return {3, "amber", std::string(ASKED_NO_ANSWER)};
    return from_answer(*asked.answer);
  }
  return from_answer(controller.pin_now());
}

}  // namespace desktop::auto_pin
