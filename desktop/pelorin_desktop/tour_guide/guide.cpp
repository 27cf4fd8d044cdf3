/*
 * Drives the first-run tour for the window: it decides which step shows, refuses actions asked for
 * at the wrong step and saves progress. The usual path is go() from 1 to 2, build() to 3,
 * practice() to 4, change() and approve() there, go() to 5, then finish(). The guide's own memory
 * leads: save() updates it before trying tour.json, and a failed write does not stop the tour. The
 * mark behind holds_connection() is raised by showing() alone, so methods that reach step 3 or 4
 * call it after save().
 */
#include "desktop/pelorin_desktop/tour_guide/guide.h"

#include <algorithm>

#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/tour/practice_note.h"
#include "desktop/pelorin_desktop/tour/tour_approval.h"
#include "desktop/pelorin_desktop/tour/tour_rows.h"
#include "desktop/pelorin_desktop/tour/tour_state.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/words/status_words.h"
#include "seal/platform/link_safety.h"

namespace desktop::tour {
namespace {

bool on_screen_step(int step) { return step == 3 || step == 4; }

// The window shows this text as the reason, so an empty one is replaced.
std::string failure_text(const std::exception& e) {
  const std::string what = e.what();
  return what.empty() ? std::string("no reason given") : what;
}

}  // namespace

Guide::Guide(Controller& controller, GuideSeams seams) : controller_(controller), seams_(std::move(seams)) {}

nlohmann::json Guide::refused(std::string_view sentence) const {
  return {{"ok", false}, {"error", std::string(sentence)}};
}

// Runs the action under the app lock and turns a refusal or an expected failure into an ok false
// record, so callers test ok instead of catching.
nlohmann::json Guide::act(const std::function<nlohmann::json(Engine&)>& action) {
  if (seams_.act) return seams_.act(action);
  Engine* engine = controller_.engine();
  if (engine == nullptr) return refused(NO_ENGINE);
  nlohmann::json answer;
  try {
    const std::lock_guard lock(controller_.app_lock());
    answer = action(*engine);
  } catch (const Error& e) {
    return refused(e.what());
  } catch (...) {
    return refused(failure_text(caught_expected()));
  }
  // Setting a key on an array or a string would throw, so an answer that is not an object gives
  // way to an empty one.
  if (!answer.is_object()) answer = nlohmann::json::object();
  answer["ok"] = true;
  // The light as the action left it, taken once the app lock is let go.
  answer["status"] = nlohmann::json(controller_.status_info());
  return answer;
}

std::string Guide::agent_name() {
  Engine* engine = controller_.engine();
  if (engine == nullptr) return {};
  try {
    if (const std::optional<EngineConfig> config = read_config(*engine)) return config->agent();
  } catch (...) {
    caught_expected();
  }
  return {};
}

// The order of the tests is the rule: a replay first, then a folder not set up, then what this run
// saved, and only then the file. The cap at 2 keeps the window at the steps before build(): a
// memory of 4 shows 2, a memory of 1 stays 1.
Guide::Showing Guide::decide(bool set_up, const std::optional<int>& file_step, bool file_finished) {
  const int in_memory = step_;
  if (replay_) return {true, in_memory};
  if (!set_up) return {true, std::min(in_memory, 2)};
  // Once this run has moved the tour the file is not asked, because its write may have been
  // refused and left an older step there.
  if (moved_) return {!finished_here_, in_memory};
  if (!file_step) return {true, std::min(in_memory, 2)};
  if (file_finished) return {false, *file_step};
  // Steps 3 and 4 are never entered from the file: they show a live light this run has not
  // seen yet.
  if (on_screen_step(*file_step)) return {true, std::min(in_memory, 2)};
  // Only 1, 2 and 5 get this far, so a tour left unfinished at step 5 resumes there.
  return {true, *file_step};
}

// Gathers the window's record piece by piece; a part that fails to load leaves its field empty and
// the rest still goes out.
nlohmann::json Guide::info() {
  nlohmann::json answer = {{"ok", true}};
  const bool set_up = controller_.is_set_up();
  Engine* engine = controller_.engine();
  std::optional<TourState> state;
  nlohmann::json problem;
  if (engine != nullptr) {
    try {
      state = read_state(*engine);
    } catch (const Error& e) {
      // A file that cannot be read counts as no file.
      problem = e.what();
    }
  }
  std::string suggested;
  if (seams_.suggested_backup) {
    try {
      suggested = seams_.suggested_backup();
    } catch (...) {
      caught_expected();
    }
  }
  std::string person;
  std::string agent;
  std::string backup_folder;
  if (set_up && engine != nullptr) {
    try {
      if (const std::optional<EngineConfig> config = read_config(*engine)) {
        person = config->person();
        agent = config->agent();
      }
    } catch (...) {
      caught_expected();
    }
    try {
      const backup::Settings settings = backup::read_settings(*engine);
      if (settings.chosen) backup_folder = settings.folder.string();
    } catch (...) {
      caught_expected();
    }
  }
  const Showing showing =
      decide(set_up, state ? std::optional<int>(state->step) : std::nullopt, state ? state->finished : false);
  // The step shown becomes the memory, so the step checks in go() and build() agree with what the
  // person sees. A tour that does not show leaves the memory alone.
  if (showing.show) step_ = showing.step;
  answer["set_up"] = set_up;
  answer["person"] = person;
  answer["agent"] = agent;
  answer["backup"] = backup_folder;
  answer["problem"] = problem;
  answer["suggested"] = suggested;
  answer["watching_line"] = std::string(words::WATCHING_STARTS);
  answer["show"] = showing.show;
  answer["step"] = showing.step;
  return answer;
}

// Memory changes first and the file second, so the tour moves on even when nothing can be written.
void Guide::save(int step, bool finished, const nlohmann::json& extras) {
  step_ = step;
  // This only lowers the mark. Saving step 3 or 4 does not raise it.
  if (finished || !on_screen_step(step)) on_screen_ = false;
  if (replay_) {
    // A replay writes nothing, which keeps the finished mark for the next launch.
    if (finished) replay_ = false;
    return;
  }
  moved_ = true;
  finished_here_ = finished;
  Engine* engine = controller_.engine();
  // Before setup the step lives in memory alone, as with the move from 1 to 2 on a first run.
  if (engine == nullptr || !controller_.is_set_up()) return;
  try {
    nlohmann::json kept = nlohmann::json::object();
    try {
      if (const std::optional<TourState> saved = read_state(*engine)) kept = saved->extras;
    } catch (const Error&) {
      kept = nlohmann::json::object();
    }
    // The caller's fields go over the saved ones, so a new finished_at replaces an older one while
    // other fields stay.
    for (auto it = extras.begin(); it != extras.end(); ++it) kept[it.key()] = it.value();
    const std::lock_guard lock(controller_.app_lock());
    write_state(*engine, step, finished, kept);
  } catch (...) {
    // Not reported: the tour goes on from memory, and a tour.json changed outside stays waiting
    // for the person.
    caught_expected();
  }
}

// After window_closed() the mark stays down whatever step is driven, until shown() clears hidden_.
void Guide::showing(int step) {
  step_ = step;
  on_screen_ = on_screen_step(step) && !hidden_;
}

// Allows two moves only, 1 to 2 and 4 to 5. The moves to 3 and 4 belong to build() and practice(),
// which have work to do first.
nlohmann::json Guide::go(const nlohmann::json& wanted) {
  const int current = step_;
  const bool whole = wanted.is_number_integer();
  // Anything but a whole number becomes 0, which matches no move; 2.0 is refused as well.
  const int step = whole ? wanted.get<int>() : 0;
  if (whole && current == 1 && step == 2) {
    save(2, false);
    return {{"ok", true}, {"step", 2}};
  }
  if (whole && current == 4 && step == 5) {
    Engine* engine = controller_.engine();
    if (engine == nullptr) return refused(NO_ENGINE);
    PracticeView view;
    try {
      view = practice_view(*engine);
    } catch (const Error& e) {
      return refused(e.what());
    }
    // Step 5 opens only when the practice file exists and has no change waiting.
    if (!view.live) return refused(PRACTICE_MISSING);
    if (view.waiting) return refused(STILL_WAITING);
    save(5, false);
    return {{"ok", true}, {"step", 5}};
  }
  return refused("The tour cannot go to step " + (whole ? std::to_string(step) : wanted.dump()) + " from step " +
                 std::to_string(current) + ".");
}

// A folder already set up takes only a new backup folder, and the names and the wipe answer go
// unused; otherwise the setup seam does the work. A refusal on either way returns before save(),
// so the tour stays at step 2.
nlohmann::json Guide::build(const std::string& person, const std::string& agent, const std::string& backup_folder,
                            const nlohmann::json& acknowledge_wipe) {
  if (step_ != 2) return refused(BUILD_AT_2);
  // Taken before the setup runs, because the checklist below needs to know how things stood on
  // entry.
  const bool was_set_up = controller_.is_set_up();
  nlohmann::json answer;
  if (was_set_up) {
    nlohmann::json lines = nlohmann::json::array({std::string(ALREADY_SET_UP)});
    std::string chosen;
    if (Engine* engine = controller_.engine()) {
      try {
        const backup::Settings settings = backup::read_settings(*engine);
        if (settings.chosen) chosen = settings.folder.string();
      } catch (...) {
        caught_expected();
      }
    }
    std::string given = backup_folder;
    // Trims both ends. For text of blanks only, the first search finds nothing and the erase
    // empties the string; the second then gives npos + 1, which is 0, and erasing from 0 in an
    // empty string is harmless.
    given.erase(0, given.find_first_not_of(" \t\r\n"));
    given.erase(given.find_last_not_of(" \t\r\n") + 1);
    // Retyping the folder already chosen is no change, so it is not saved again.
    if (!given.empty() && given != chosen) {
      nlohmann::json saved =
          seams_.set_backup ? seams_.set_backup(given) : nlohmann::json{{"ok", false}, {"error", nullptr}};
      if (!saved.value("ok", false)) {
        const nlohmann::json why = saved.value("error", nlohmann::json());
        return refused("The backup folder was not set: " + (why.is_string() && !why.get<std::string>().empty()
                                                                ? why.get<std::string>()
                                                                : std::string("no reason given")));
      }
      const nlohmann::json folder = saved.value("folder", nlohmann::json());
      lines.push_back("The backup copy now goes to " + (folder.is_string() ? folder.get<std::string>() : given) + ".");
    } else if (!chosen.empty()) {
      lines.push_back("The backup copy still goes to " + chosen + ".");
    } else {
      lines.push_back(std::string(NO_BACKUP_YET));
    }
    answer = {{"ok", true}, {"lines", lines}};
  } else {
    if (!seams_.setup_from_window) return refused("Setup is not part of this build yet.");
    answer = seams_.setup_from_window(person, agent, backup_folder, acknowledge_wipe);
    if (!answer.is_object() || !answer.value("ok", false)) return answer;
  }
  save(3, false);
  // Raised before the checklist asks for the light, which reads this mark.
  showing(3);
  // Right after a setup the light must be checked again; a folder this process's watcher looked
  // at moments ago keeps that look.
  const nlohmann::json list = checklist(!(was_set_up && controller_.watched_here()));
  answer["step"] = 3;
  answer["checklist"] = list;
  answer["status"] = list["status"];
  return answer;
}

nlohmann::json Guide::checklist(bool fresh) {
  // Done before status_info() so the light sees the mark. After end_replay() the step can still be
  // 3, and the test keeps such a leftover from raising the mark in a run that saved nothing
  // itself.
  if (step_ == 3 && (replay_ || (moved_ && !finished_here_))) showing(3);
  const nlohmann::json status = nlohmann::json(controller_.status_info(fresh));
  bool folder = false;
  std::size_t sealed = 0;
  if (Engine* engine = controller_.engine(); engine != nullptr && controller_.is_set_up()) {
    try {
      const std::optional<seal::FileStatus> look = seal::look(engine->folder().sealed());
      folder = look && look->type == seal::EntryType::directory;
    } catch (const std::system_error&) {
      folder = false;
    }
    try {
      sealed = sealed_count(*engine);
    } catch (...) {
      caught_expected();
      sealed = 0;
    }
  }
  const bool watching = controller_.watching();
  // All four must hold: a green light with no sealed copy, or with the watcher stopped, is not
  // done. A count that failed stands as 0 and so also blocks it.
  const bool done = folder && sealed > 0 && watching && status.value("state", "") == "green";
  return {{"ok", true},       {"folder", folder}, {"sealed", sealed}, {"watching", watching}, {"agent", agent_name()},
          {"status", status}, {"done", done}};
}

nlohmann::json Guide::practice() {
  const int current = step_;
  // Step 3 is let in because this call makes the move from 3 to 4; at 4 it can be repeated.
  if (!on_screen_step(current)) return refused(PRACTICE_AT_4);
  showing(current);
  nlohmann::json answer = act([](Engine& engine) {
    const Prepared prepared = prepare_practice(engine);
    nlohmann::json fields = {{"waiting", prepared.waiting}};
    fields["before"] = prepared.before ? nlohmann::json(*prepared.before) : nlohmann::json();
    fields["after"] = prepared.after ? nlohmann::json(*prepared.after) : nlohmann::json();
    return fields;
  });
  // A refusal leaves before save(), so a tour at step 3 stays there.
  if (!answer.value("ok", false)) return answer;
  save(4, false);
  showing(4);
  answer["step"] = 4;
  answer["file"] = std::string(PRACTICE);
  return answer;
}

nlohmann::json Guide::change() {
  if (step_ != 4) return refused(CHANGE_AT_4);
  showing(4);
  nlohmann::json answer = act([](Engine& engine) {
    const Changed changed = change_practice(engine);
    return nlohmann::json{{"before", changed.before}, {"after", changed.after}};
  });
  // Set on a refusal too, so the record names the file either way.
  answer["file"] = std::string(PRACTICE);
  return answer;
}

nlohmann::json Guide::approve() {
  if (step_ != 4) return refused(APPROVE_AT_4);
  // Checked even when a seam does the approving, because the row search below uses the engine
  // directly.
  if (controller_.engine() == nullptr) return refused(NO_ENGINE);
  showing(4);
  nlohmann::json answer = seams_.approve ? seams_.approve() : act(approve_practice);
  if (!answer.value("ok", false)) return answer;
  std::optional<nlohmann::json> row;
  try {
    if (seams_.newest_row) {
      row = seams_.newest_row(std::string(PRACTICE));
    } else if (const LedgerRows rows = sealed_rows(*controller_.engine())) {
      // Later rows are newer, so the walk from the back stops at the newest readable one for the
      // practice file.
      for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
        if (it->readable() && it->path() == PRACTICE) {
          row = it->json();
          break;
        }
      }
    }
  } catch (...) {
    // The approval already stands, so a failed search only leaves the row null and ok stays true.
    caught_expected();
    row.reset();
  }
  answer["row"] = row ? *row : nlohmann::json();
  return answer;
}

nlohmann::json Guide::finish(bool start_at_sign_in) {
  if (step_ != 5) return refused(FINISH_AT_5);
  SignInAnswer sign_in{std::string(START_NOT_BUILT), std::nullopt};
  if (seams_.start_at_sign_in) {
    try {
      sign_in = seams_.start_at_sign_in(start_at_sign_in);
    } catch (...) {
      // A sign-in setting that fails does not hold up the finish; its reason becomes the line
      // shown.
      sign_in = {failure_text(caught_expected()), std::nullopt};
    }
  }
  // In a replay this writes nothing and only ends the replay, so the first finished_at stays.
  save(5, true, {{"finished_at", utc_seconds_text(controller_.clock().now())}});
  return {{"ok", true},
          {"lines", nlohmann::json::array({sign_in.line})},
          {"start_at_sign_in", sign_in.on ? nlohmann::json(*sign_in.on) : nlohmann::json()},
          {"status", nlohmann::json(controller_.status_info())}};
}

nlohmann::json Guide::replay() {
  on_screen_ = false;
  // With no folder set up there is nothing to replay, and the step is only reported, capped at 2.
  // The cast is needed because std::min wants two values of one type and step_ is atomic.
  if (!controller_.is_set_up()) return {{"ok", true}, {"step", std::min(static_cast<int>(step_), 2)}};
  replay_ = true;
  step_ = 1;
  return {{"ok", true}, {"step", 1}};
}

nlohmann::json Guide::shown() {
  // Cleared first, because showing() below would otherwise keep the mark down.
  hidden_ = false;
  const nlohmann::json seen = info();
  const bool show = seen.value("show", false);
  const int step = seen.value("step", 1);
  if (show) showing(step);
  return {{"ok", true}, {"step", step}, {"show", show}};
}

// The step is left as it is; the next info() decides again from this run's saves or the file, so a
// tour finished earlier stops showing.
void Guide::end_replay() {
  replay_ = false;
  on_screen_ = false;
}

// The step and a running replay are kept, so shown() can pick the replay up where it stood.
void Guide::window_closed() {
  hidden_ = true;
  on_screen_ = false;
}

// The seams count only when the guide is made; a later call gets the existing guide and its seams
// are dropped. A null tour, or one of another type, is replaced by a new guide.
Guide& guide(Controller& controller, GuideSeams seams) {
  if (auto* made = dynamic_cast<Guide*>(controller.tour().get())) return *made;
  auto made = std::make_shared<Guide>(controller, std::move(seams));
  Guide& kept = *made;
  controller.set_tour(std::move(made));
  return kept;
}

}  // namespace desktop::tour
