/*
 * Joins the tour's guide and the controller in both directions. guide_seams wraps the controller's
 * steps as callbacks for the guide, tour_guide gets the guide with them, and tour_hooks wraps that
 * guide as callbacks for the window. The callbacks hold plain pointers, so the controller, and for
 * the hooks the guide too, must outlive them.
 */
#include "desktop/pelorin_desktop/window/tour_link.h"

#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pages/timeline.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/tour/practice_note.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"

namespace desktop::window {

tour::GuideSeams guide_seams(Controller& controller, const autostart::Place& sign_in) {
  Controller* c = &controller;
  tour::GuideSeams seams;
  seams.act = [c](const std::function<nlohmann::json(Engine&)>& action) {
    return nlohmann::json(c->act([&action](Engine& engine) { return Controller::Answer(action(engine)); }));
  };
  seams.setup_from_window = [c](const std::string& person, const std::string& agent, const std::string& backup,
                                const nlohmann::json& acknowledge_wipe) {
    return nlohmann::json(c->setup_from_window(person, agent, backup, Controller::Answer(acknowledge_wipe)));
  };
  seams.set_backup = [c](const std::string& folder) {
    // An answer without a text "settings" gains no "folder" here and passes on as it came.
    nlohmann::json saved(c->set_backup(folder, std::nullopt));
    // The backup folder as the save kept it.
    if (saved.is_object() && saved.contains("settings") && saved["settings"].is_string())
      saved["folder"] = saved["settings"];
    return saved;
  };
  seams.suggested_backup = [c]() -> std::string {
    const Controller::Answer suggested = c->suggested_backup_folder();
    // Empty text stands for no suggestion: an answer that is not ok, or a folder that is missing
    // or not text.
    if (suggested.value("ok", false) && suggested.contains("folder") && suggested["folder"].is_string())
      return suggested["folder"].get<std::string>();
    return {};
  };
  seams.approve = [c] { return nlohmann::json(c->approve_tour_practice()); };
  seams.newest_row = [c](const std::string& path) -> std::optional<nlohmann::json> {
    Engine* engine = c->engine();
    if (engine == nullptr) return std::nullopt;
    const LedgerRows rows = sealed_rows(*engine);
    if (!rows) return std::nullopt;
    // The timeline's rows come newest first.
    for (const pages::TimelineRow& row : pages::timeline_rows(*rows)) {
      // The first match is therefore the newest row for this path, and the search can stop.
      if (row.path == path) return nlohmann::json(row.json());
    }
    return std::nullopt;
  };
  // The place is captured by copy, so the callback does not need the caller's sign_in to stay
  // alive. It answers with the state set_on reports, not the one asked for.
  seams.start_at_sign_in = [sign_in](bool on) {
    const autostart::Answer set = autostart::set_on(on, sign_in);
    return tour::SignInAnswer{set.line, set.on};
  };
  return seams;
}

tour::Guide& tour_guide(Controller& controller, const autostart::Place& sign_in) {
  return tour::guide(controller, guide_seams(controller, sign_in));
}

Tour tour_hooks(Controller& controller, const autostart::Place& sign_in) {
  Controller* c = &controller;
  tour::Guide* guide = &tour_guide(controller, sign_in);
  Tour hooks;
  hooks.info = [guide] { return guide->info(); };
  hooks.window_closed = [guide] { guide->window_closed(); };
  hooks.shown = [guide] { guide->shown(); };
  hooks.replaying = [guide] { return guide->replaying(); };
  hooks.end_replay = [guide] { guide->end_replay(); };
  // The engine is looked up at each call; having none raises, which real_red counts as a real red.
  hooks.tours_own_change = [c] {
    Engine* engine = c->engine();
    if (engine == nullptr) refuse("could not find the engine folder");
    return tour::tours_own_change(tour::practice_view(*engine));
  };
  return hooks;
}

}  // namespace desktop::window
