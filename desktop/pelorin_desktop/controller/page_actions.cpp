// The person's page actions that forward to the services doing the work: the Rules page, the
// Backup page with its suggested folder, restore and rollback, the proof bundle, the court
// packet and the stamp held to the light's red first, Repair the trace, Resume and the edit of
// an instruction file with the person's reason.
#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/backup_info.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/restore_in_place.h"
#include "desktop/pelorin_desktop/backup/restore_preview.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/trace_answers.h"
#include "desktop/pelorin_desktop/guard/trace_history.h"
#include "desktop/pelorin_desktop/memory/mistakes_log.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/pin_now/bundle_receipts.h"
#include "desktop/pelorin_desktop/rules/rules_page.h"
#include "desktop/pelorin_desktop/seal_now/spine.h"

namespace desktop {
namespace {

using Answer = Controller::Answer;

constexpr std::string_view OTHER_DISK_TIP = "Tip: a folder on another disk also survives if this disk is lost.";
constexpr std::string_view NO_MEMORY_FOLDER = "could not find the memory folder: ";
constexpr std::string_view NOT_TEXT = "the new text must be text";
constexpr std::string_view PROOF_NONE = "No proof bundle was made: ";
constexpr std::string_view PACKET_NONE = "No court packet was made: ";
constexpr std::string_view STAMP_NONE = "No stamp was made: ";
constexpr std::string_view REPAIRED = "the trace was repaired: made again from its sealed copy, every traced line kept";

// The person's name from engine.json, or "you" when it cannot be had.
std::string person_of(Engine& engine) {
  try {
    if (const std::optional<EngineConfig> config = read_config(engine)) {
      const std::string name = config->person();
      // An empty name in the config falls through to the same fallback as a missing config or a
      // failed read, so the caller gets a name that is never empty.
      if (!name.empty()) return name;
    }
  } catch (...) {
    caught_expected();
  }
  return "you";
}

// Builds the lookup handed to the rules code for a mistake's id. It captures nothing and is given
// the engine on each call, so it can outlive the call that made it. An id the log does not hold
// gives none, which stays distinct from a mistake that has no fields.
rules::FindMistake mistakes_log_entry() {
  return [](Engine& engine, std::string_view id) -> std::optional<rules::MistakeFields> {
    const std::optional<memory::Mistake> found = memory::find_mistake(engine, id);
    if (!found) return std::nullopt;
    return rules::MistakeFields(found->fields.begin(), found->fields.end());
  };
}

// A record of the services in the page's form. Names read from disk (a backup point's, a
// version's) need not be UTF-8: such a byte becomes the replacement character rather than
// failing the whole page.
Answer ordered(const nlohmann::json& record) {
  // The round trip through text does the repair: dump's default handler throws on a byte that is
  // not UTF-8, while replace writes U+FFFD, so a name holding the byte 0xFF still parses back. The
  // -1 keeps the text on one line, and false leaves other non-ASCII letters unescaped.
  return Answer::parse(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::ordered_json sized_list(const std::vector<backup::SizedPath>& paths) {
  // Started as an array on purpose: a default JSON value is null, so an empty list of paths would
  // otherwise reach the page as null instead of [].
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const backup::SizedPath& one : paths) list.push_back({{"path", one.path}, {"size", one.size}});
  return list;
}

nlohmann::ordered_json preview_json(const backup::Preview& preview) {
  nlohmann::ordered_json changed = nlohmann::ordered_json::array();
  for (const backup::ChangedPath& one : preview.difference.changed)
    changed.push_back({{"path", one.path}, {"before", one.before}, {"after", one.after}});
  nlohmann::ordered_json out{{"name", preview.name}, {"point", preview.point}};
  // The key is written even when no time is known, as null, so the page can tell an unknown time
  // from a missing field. Both branches are spelled as JSON because the two sides of the choice
  // need one common type.
  out["made"] = preview.made ? nlohmann::ordered_json(*preview.made) : nlohmann::ordered_json(nullptr);
  out["when"] = preview.when;
  out["trusted"] = preview.trusted;
  out["added"] = sized_list(preview.difference.added);
  out["removed"] = sized_list(preview.difference.removed);
  out["changed"] = std::move(changed);
  out["total"] = preview.difference.total();
  return out;
}

}  // namespace

Answer Controller::rules_page() {
  return read_view([this](Engine& engine) { return rules::page(engine, mistakes_log_entry(), zone_); });
}

Answer Controller::try_rule(const std::string& rule_id, const nlohmann::json& text) {
  return read_view([&](Engine& engine) { return rules::try_rule(engine, rule_id, text); });
}

// The name is looked up inside the action, so the rule carries the person as engine.json has it at
// that moment. Text, reason and mistake are passed on in the form the page sent them.
Answer Controller::add_rule(const nlohmann::json& text, const nlohmann::json& reason, const nlohmann::json& mistake) {
  return act([&](Engine& engine) {
    const rules::Rule rule =
        rules::add_rule(engine, text, reason, person_of(engine), mistake, mistakes_log_entry(), clock_);
    return Answer{{"rule", rule}};
  });
}

// Gives ok with a folder, or not ok with an error, never both. Callers must test ok before reading
// either key. An expected failure while working out the folder becomes an answer too, so
// backup_info can still show the rest of its page.
Answer Controller::suggested_backup_folder() {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_MEMORY_FOLDER) + root_error_}};
  if (!documents_) return {{"ok", false}, {"error", std::string(backup::NO_DOCUMENTS) + ": " + documents_error_}};
  try {
    return {{"ok", true}, {"folder", backup::suggested_folder(*engine_, documents_).string()}};
  } catch (...) {
    return {{"ok", false}, {"error", message_or_kind(caught_expected())}};
  }
}

Answer Controller::use_suggested_backup_folder() {
  const Answer suggested = suggested_backup_folder();
  // This test must come before the folder is read: suggested is const, and reading a key that a
  // const JSON object does not hold is undefined behaviour.
  if (!suggested["ok"].get<bool>()) {
    return {{"ok", false},
            {"error",
             "No folder can be suggested: " + suggested["error"].get<std::string>() + ". Choose a folder instead."}};
  }
  // Goes through the same path as a folder chosen by hand, with no limit given, so it also gets
  // its first copy when set_backup makes one.
  return set_backup(suggested["folder"].get<std::string>(), std::nullopt);
}

// The copy is tried after the settings were saved, so a refused folder starts none. The answer
// returned is still the save's: if the copy then fails, ok stays true here.
Answer Controller::set_backup(const std::optional<std::string>& folder,
                              const std::optional<nlohmann::json>& limit_bytes) {
  Answer answer = act([&](Engine& engine) {
    const backup::Settings saved = backup::save_settings(engine, folder, limit_bytes, home_);
    return Answer{{"settings", saved.folder.string()}};
  });
  // Where seal passes back up, a new folder gets its copy at once; that backup's own answer
  // shows on the Backup page, not here.
  if (answer["ok"].get<bool>() && backups) back_up_now();
  return answer;
}

Answer Controller::backup_info() {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_ENGINE_FOLDER) + root_error_}};
  nlohmann::json info;
  {
    // The lock covers the reading of the backup record alone and is let go before the suggestion
    // is worked out.
    const std::lock_guard guard(lock_);
    info = backup::info(*engine_, clock_.now());
  }
  Answer answer = ordered(info);
  const Answer suggested = suggested_backup_folder();
  // No suggestion is not an error of this page: the field becomes empty and the reason is dropped.
  answer["suggested"] = suggested["ok"].get<bool>() ? suggested["folder"].get<std::string>() : std::string();
  answer["tip"] = OTHER_DISK_TIP;
  return answer;
}

Answer Controller::back_up_now() {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_ENGINE_FOLDER) + root_error_}};
  backup::BackupResult made;
  {
    // The scope has to end before backup_info is called below, because that method takes lock_
    // again.
    const std::lock_guard guard(lock_);
    made = backup::back_up(*engine_, clock_.now());
  }
  Answer answer = backup_info();
  // The rest of the answer describes the backups as they stand after this attempt, while ok and
  // error are overwritten with the attempt's own outcome. A failed backup therefore still shows
  // the page's full information beside its error.
  answer["ok"] = made.ok;
  answer["error"] = made.ok ? std::string() : made.error;
  return answer;
}

Answer Controller::restore_preview(const std::string& name) {
  return act([&](Engine& engine) { return Answer{{"preview", preview_json(backup::preview(engine, name))}}; });
}

Answer Controller::restore(const std::string& name, bool owner_confirmed) {
  return act([&](Engine& engine) {
    const backup::RestoreResult done = backup::restore(engine, name, owner_confirmed, clock_.now());
    return Answer{{"restored",
                   {{"point", done.point},
                    {"row", done.row},
                    {"added", done.added},
                    {"removed", done.removed},
                    {"changed", done.changed}}}};
  });
}

Answer Controller::rollback_versions() {
  return act([&](Engine& engine) {
    if (!parts_.rollback_versions) refuse("the rollback is not part of this run");
    nlohmann::json versions = parts_.rollback_versions(engine);
    // The page is not given a version's stage. Erasing by key does nothing for a version that has
    // none.
    for (nlohmann::json& version : versions) version.erase("stage");
    return Answer{{"versions", ordered(versions)}};
  });
}

Answer Controller::rollback(const std::string& name, const nlohmann::json& reason, bool owner_confirmed) {
  return act([&](Engine& engine) {
    if (!parts_.roll_back) refuse("the rollback is not part of this run");
    // Anything but text counts as no reason given. Without this test, get would throw a type error
    // for a number or null.
    const std::string why = reason.is_string() ? reason.get<std::string>() : std::string();
    const nlohmann::json done = parts_.roll_back(engine, name, why, owner_confirmed, clock_.now());
    return Answer{{"rolled_back", ordered(done)}};
  });
}

// Takes lock_ itself and asks for no fresh status first, unlike the packet and the stamps, which
// go through held_to_green.
Answer Controller::make_proof(const std::filesystem::path& folder) {
  if (!engine_) return {{"ok", false}, {"error", std::string(PROOF_NONE) + NO_ENGINE_FOLDER.data() + root_error_}};
  try {
    const std::lock_guard guard(lock_);
    return outputs::Outputs(*engine_, output_settings()).make_proof(folder);
  } catch (...) {
    return {{"ok", false}, {"error", std::string(PROOF_NONE) + message_or_kind(caught_expected())}};
  }
}

// Refreshes the light in full and then runs make under one hold of lock_, so no other holder of
// that lock can come between the status and the output that relies on it. Make must therefore not
// take lock_ itself. Red alone stops it: an amber status goes on to make. The red field in that
// refusal lets the page tell it from a failure, whose error starts with prefix instead.
Answer Controller::held_to_green(std::string_view prefix, std::string_view red, const Action& make) {
  if (!engine_) return {{"ok", false}, {"error", std::string(prefix) + std::string(NO_ENGINE_FOLDER) + root_error_}};
  try {
    const std::lock_guard guard(lock_);
    const Status now =
        board_.refresh([&]() -> std::optional<Status> { return refresh_locked(FullChoice{}, guard::Programs::full); });
    // Nothing handed to someone else as proof is made while the record reads red.
    if (now.state() == State::RED) return {{"ok", false}, {"red", true}, {"error", std::string(red) + now.reason()}};
    return make(*engine_);
  } catch (...) {
    return {{"ok", false}, {"error", std::string(prefix) + message_or_kind(caught_expected())}};
  }
}

Answer Controller::make_packet(const std::string& rel, const std::filesystem::path& out) {
  return held_to_green(PACKET_NONE, outputs::RED_PACKET, [&](Engine& engine) {
    return outputs::Outputs(engine, output_settings()).make_packet(rel, out);
  });
}

Answer Controller::make_stamp(const std::string& rel) {
  return held_to_green(STAMP_NONE, outputs::RED_STAMP,
                       [&](Engine& engine) { return outputs::Outputs(engine, output_settings()).make_stamp(rel); });
}

Answer Controller::stamp_pdf(const std::string& rel, const std::filesystem::path& out) {
  return held_to_green(STAMP_NONE, outputs::RED_STAMP,
                       [&](Engine& engine) { return outputs::Outputs(engine, output_settings()).stamp_pdf(rel, out); });
}

// The settings point at this controller's clock, and the kept callback holds this, so they must
// not outlive the controller. Each maker above builds its own and uses it within the call. The
// built-in witness is copied into the callback.
outputs::OutputSettings Controller::output_settings() const {
  const pins::BuiltInWitness ours = pin_inputs.build.ours;
  return {.clock = &clock_, .assets = assets_, .kept = [this, ours](Engine& engine) {
            return pins::for_bundle(engine, clock_, ours);
          }};
}

Answer Controller::repair_trace() {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_ENGINE_FOLDER) + root_error_}};
  std::optional<guard::Repaired> repaired;
  std::optional<std::string> refused;
  {
    // The outcome is carried out of this block in the two optionals, so that status_info is called
    // after lock_ is released. Where both locks are needed, lock_ is taken first and state_lock_
    // inside it; keep that order.
    const std::lock_guard guard(lock_);
    try {
      repaired = guard::repair_trace(*engine_, clock_);
      {
        const std::lock_guard state(state_lock_);
        // A successful repair clears the remembered problem before the guard is noted again, and
        // state_lock_ is released before note_guard runs.
        trace_problem_.reset();
      }
      note_guard(guard::Programs::full, guard::TRACE_LOCK_WAIT);
    } catch (const guard::RepairFailed& e) {
      // The light's red about the trace names the same path until a check finds it writable.
      const std::lock_guard state(state_lock_);
      trace_problem_ = e.what();
      refused = e.what();
    } catch (...) {
      // Other failures are reported but leave trace_problem_ as it was; a RepairFailed is what
      // sets it.
      refused = message_or_kind(caught_expected());
    }
  }
  // Looked at before repaired, because a failure in note_guard can leave both set; that case is
  // answered as an error. Past this line repaired is known to hold a value.
  if (refused) return {{"ok", false}, {"error", *refused}, {"status", status_info()}};
  std::vector<std::string> lines;
  for (const std::string& name : repaired->moved) lines.push_back("moved aside: " + name);
  // Two different outcomes: a rebuilt trace starts empty and names the tools whose guard was
  // reset, while a repaired one kept its lines. Files moved aside are listed first in either case.
  if (repaired->rebuilt) {
    lines.push_back(
        "the trace was rebuilt: its sealed copy was lost, so it was made again, empty, and the lines it held are not "
        "shown again (" +
        std::string(guard::REBUILT) + ")");
    for (const std::string& tool : repaired->reset)
      lines.push_back("the guard for " + tool + " shows every change from now on again");
  } else {
    lines.push_back(std::string(REPAIRED));
  }
  return {{"ok", true}, {"lines", lines}, {"status", status_info()}};
}

nlohmann::ordered_json Controller::resume_checking() {
  // The pause is cleared first so that the status returned is taken without it. Unlike pause, this
  // calls no refresh of its own.
  resume();
  return status_info();
}

Answer Controller::edit_spine(const std::string& rel, const nlohmann::json& text, const nlohmann::json& reason) {
  // Refused before the action frame is entered, so the text read inside the action is known to be
  // a string. A reason that is not text is treated more mildly and goes on as an empty one.
  if (!text.is_string()) return {{"ok", false}, {"error", NOT_TEXT}};
  return act([&](Engine& engine) {
    const std::string why = reason.is_string() ? reason.get<std::string>() : std::string();
    const SealAnswer sealed = spine_edit(engine, rel, text.get<std::string>(), why);
    return Answer{{"row", sealed.row.at("seq")}};
  });
}

}  // namespace desktop
