/*
 * Builds the set of callbacks through which the controller reaches the rollback and automatic pin
 * code without including it. Each callback takes the engine and, where it needs one, the time from
 * its caller, and none captures state, so the returned parts can be copied and can outlive this
 * call. Results go back as JSON objects or arrays.
 */
#include "desktop/pelorin_desktop/app/page_parts.h"

#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/rollback/roll_back.h"
#include "desktop/pelorin_desktop/rollback/version_check.h"

namespace desktop {
namespace {

nlohmann::json version_json(const rollback::Verdict& verdict) {
  nlohmann::json out{{"id", verdict.id},           {"good", verdict.good},     {"problem", verdict.problem},
                     {"pin", verdict.pin},         {"sha256", verdict.sha256}, {"last_good", verdict.last_good},
                     {"verdict", verdict.verdict}, {"head", verdict.head}};
  // An absent point or made is written as an explicit null, so each version object has the same
  // ten keys.
  out["point"] = verdict.point ? nlohmann::json(*verdict.point) : nlohmann::json(nullptr);
  out["made"] = verdict.made ? nlohmann::json(*verdict.made) : nlohmann::json(nullptr);
  return out;
}

}  // namespace

PageParts page_parts() {
  PageParts parts;
  parts.rollback_versions = [](Engine& engine) {
    nlohmann::json list = nlohmann::json::array();
    for (const rollback::Verdict& verdict : rollback::versions(engine)) list.push_back(version_json(verdict));
    return list;
  };
  parts.roll_back = [](Engine& engine, std::string_view name, const std::string& reason, bool owner_confirmed,
                       TimePoint now) {
    // A record that reads green is never rolled back from the window.
    const rollback::RollbackResult done =
        rollback::roll_back(engine, name, {.owner_confirmed = owner_confirmed, .reason = reason}, now);
    return nlohmann::json{{"ok", done.ok},         {"id", done.id},
                          {"point", done.point},   {"evidence", done.evidence.string()},
                          {"verify", done.verify}, {"line", done.line}};
  };
  parts.card_lines = [](Engine& engine, const pins::SwitchBuild& build, TimePoint now, bool pack,
                        bool scheduler_built) {
    // The undone text is there whatever the switch says. The two other keys are added only while
    // the switch is on, so a reader must expect them to be missing.
    nlohmann::json lines{{"undone", auto_pin::UNDONE}};
    if (auto_pin::switch_on(engine, build)) {
      lines["pins_left"] = auto_pin::left_lines(engine, now, pack);
      lines["auto_lines"] = auto_pin::card_lines(engine, scheduler_built);
    }
    return lines;
  };
  return parts;
}

}  // namespace desktop
