// The Witness card: what it shows, saving a witness of one's own or the key service, the Pin to
// our witness switch with its key and weekly pin, the person's word that a copy of the key was
// saved, the key's folder, a key made for a witness of one's own, and the small questions the
// status and the tray ask. Every write is sealed as the person's through the action frame.
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"
#include "desktop/pelorin_desktop/pin_settings/built_in_witness.h"
#include "desktop/pelorin_desktop/pin_settings/client_command.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/platform/folder_window.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/joined_text.h"
#include "desktop/pelorin_desktop/witness_client/make_key.h"
#include "desktop/pelorin_desktop/witness_switch/key_folder.h"
#include "desktop/pelorin_desktop/witness_switch/key_notes.h"
#include "desktop/pelorin_desktop/witness_switch/switch_build.h"
#include "desktop/pelorin_desktop/witness_switch/switch_words.h"
#include "desktop/pelorin_desktop/words/status_words.h"
#include "seal/public/pin_evidence.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using Answer = Controller::Answer;

// keep_witness starts its answer with this sentence and witness_switch cuts it off again by its
// length, so the sentence must stay at the very front.
constexpr std::string_view SETTINGS_KEPT = "The witness settings are kept.";
constexpr std::string_view SAY_ON_OR_OFF = "say on or off";
constexpr std::string_view SET_WITNESS_FIRST = "set the witness on the Witness card in Settings first";
constexpr std::string_view SET_AGAIN = "; set the witness again in Settings first";
constexpr std::string_view HEAD_AGAIN_NOTE = "you saved the Witness card: the kept head starts again from your record";
constexpr std::string_view SUGGESTED_KEY = "pelorin-witness.key";

}  // namespace

// Compares key ids alone, so the address and client in the settings play no part. Settings that
// cannot be read count as not listed.
bool Controller::witness_listed() {
  if (!engine_) return false;
  try {
    const std::optional<pins::Settings> settings = pins::read_settings(*engine_);
    const pins::BuiltInWitness& ours = pin_inputs.build.ours;
    return settings && pins::known(ours) && settings->witness_key_id == ours.key_id;
  } catch (...) {
    caught_expected();
    return false;
  }
}

bool Controller::pinning_set_up() {
  if (!engine_) return false;
  try {
    return pins::read_settings(*engine_).has_value();
  } catch (...) {
    caught_expected();
    return false;
  }
}

// Uses the standing already held when there is one, even if it has no pin time, and works it out
// afresh only when none is held. The state lock is released before that slower reading.
std::optional<TimePoint> Controller::pinned_at() {
  if (!engine_) return std::nullopt;
  {
    const std::lock_guard guard(state_lock_);
    if (standing_) return standing_->pinned;
  }
  try {
    return pins::standing(*engine_, clock_, pins::StandingOptions{.ours = pin_inputs.build.ours, .zone = zone_}).pinned;
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

// Builds the card from the sealed settings without changing them. A record name that cannot be
// read is left blank, but unreadable settings end the card with an error, since nearly every field
// depends on them.
Answer Controller::witness_info() {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_ENGINE_FOLDER) + root_error_}};
  std::string name;
  try {
    name = pins::sealed_namespace(*engine_).value_or("");
  } catch (...) {
    caught_expected();
  }
  std::optional<pins::Settings> settings;
  try {
    settings = pins::read_settings(*engine_);
  } catch (...) {
    return {{"ok", false}, {"error", message_or_kind(caught_expected())}, {"namespace", name}};
  }
  const pins::SwitchBuild& build = pin_inputs.build;
  Answer card{{"ok", true}, {"namespace", name}, {"set_up", settings.has_value()}};
  if (settings) {
    card["url"] = settings->url;
    card["client"] = settings->client.empty() ? std::string() : pins::client_text(settings->client, build.system);
    card["key"] = settings->key;
    card["witness_key_id"] = settings->witness_key_id;
    card["service"] = settings->service;
  } else {
    // With no settings yet, the fields are blank except for a suggested key path in the home
    // folder, and that too is blank when no home is known.
    card["url"] = "";
    card["client"] = "";
    card["key"] = home_ ? (*home_ / SUGGESTED_KEY).string() : std::string();
    card["witness_key_id"] = "";
  }
  const bool ready = pins::ready(build);
  const bool ours = pins::is_ours(settings, build.ours);
  // Not ready, the switch shows fixed on only for a person whose settings are the built-in
  // witness's; anyone else never sees it.
  card["switch"] = ready || ours;
  if (ready || ours) {
    card["switch_on"] = ours;
    card["switch_where"] = pins::where_line(engine_->root(), build.system);
    // A failed look counts as no copy saved, so the reminder to save one stays rather than going
    // quiet.
    bool copy = false;
    try {
      copy = pins::copy_saved(*engine_, build.system);
    } catch (...) {
      caught_expected();
    }
    // The reminder shows only with the switch ready, our witness in use and no copy recorded.
    card["save_copy"] = ready && ours && !copy;
    card["save_copy_line"] = pins::SAVE_COPY;
    if (!ready) card["turned_off_line"] = pins::TURNED_OFF_CARD;
  }
  if (settings) {
    const TimePoint now = clock_.now();
    card["last_pinned"] = words::last_pinned_line(pinned_at(), now, zone_);
    // These lines are optional: without the card_lines part the card still has its last pin. Their
    // keys are written last and replace any of the same name.
    if (parts_.card_lines) {
      const nlohmann::json lines =
          parts_.card_lines(*engine_, build, now, pack_key().has_value(), scheduler_ != nullptr);
      for (const auto& [key, value] : lines.items()) card[key] = Answer::parse(value.dump());
    }
  }
  return card;
}

// Returns words to append to the answer, each starting with a space, or an empty string when the
// kept head stays. Failures come back as words too, because the settings have already been saved
// by the time this runs.
std::string Controller::restart_head(Engine& engine, const std::string& name) {
  try {
    const LedgerRows rows = sealed_rows(engine);
    const std::vector<LedgerRow> none;
    // A record without rows is treated as an empty one, so the checks below need no separate case.
    const std::vector<LedgerRow>& all = rows ? *rows : none;
    bool again = false;
    std::optional<nlohmann::json> kept;
    try {
      kept = pins::sealed_head(engine, name);
      again = !pins::older_than_witnessed(all, kept).empty();
    } catch (...) {
      // A kept head that cannot be read is stale.
      caught_expected();
      again = true;
    }
    // Asked only when a head is kept and the first check found nothing against it; either check is
    // enough to start again.
    if (!again && kept) again = !pins::head_kept_problem(engine, all, false).empty();
    // A kept head the record grows from stays.
    if (!again) return "";
    // The new head is made from the number of rows and the last row's line. A record of 12 rows
    // gives 12 and the twelfth line; an empty one gives 0 and an empty line.
    const nlohmann::json head = seal::pin_evidence::head_after(static_cast<std::int64_t>(all.size()),
                                                               all.empty() ? std::string_view() : all.back().line());
    pins::save_head(engine, name, head, "person", std::nullopt, std::string(HEAD_AGAIN_NOTE));
    return " The kept head starts again from your record as it stands.";
  } catch (...) {
    return " The kept head could not be started again: " + message_or_kind(caught_expected()) +
           ". Save the card again.";
  }
}

// Saves the settings first, then, if asked, starts the receipt count and the kept head again. Once
// the settings are saved, a failure in those later steps is told in the returned line and not
// thrown, so the save itself still stands.
std::string Controller::keep_witness(Engine& engine, const pins::Settings& settings, bool restart_count) {
  pins::save_settings(engine, settings);
  std::string line(SETTINGS_KEPT);
  if (!restart_count) return line;
  std::optional<std::string> name;
  try {
    name = pins::sealed_namespace(engine);
  } catch (...) {
    caught_expected();
  }
  // The count and the head are both kept under the record's name, so without one there is nothing
  // to start again.
  if (!name) return line;
  bool count_again = false;
  try {
    const LedgerRows rows = sealed_rows(engine);
    const std::vector<LedgerRow> none;
    // A count that is in doubt or not zero is reset: a kept 7 becomes 0, while an undoubted 0 is
    // left alone and no needless row is sealed.
    count_again = pins::high_trusted(engine, rows ? *rows : none).has_value() || pins::read_high(engine, *name) != 0;
  } catch (...) {
    caught_expected();
    // A count that cannot be read is reset as well, as it could not be relied on later.
    count_again = true;
  }
  if (count_again) {
    try {
      pins::save_high(engine, *name, 0, "person");
    } catch (...) {
      line += " The count of receipts kept could not be started again: " + message_or_kind(caught_expected()) +
              ". Save the card again.";
    }
  }
  return line + restart_head(engine, *name);
}

Answer Controller::save_witness(const nlohmann::json& url, const nlohmann::json& client, const nlohmann::json& key,
                                const nlohmann::json& witness_key_id) {
  return act([&](Engine& engine) {
    const pins::Settings settings =
        pins::check_settings(engine, url, client, key, witness_key_id, pin_inputs.build.system);
    // A save from the card may name a different witness or key, so the count and the head are
    // checked for a new start.
    return Answer{{"line", keep_witness(engine, settings, true)}};
  });
}

Answer Controller::save_key_service(const nlohmann::json& address) {
  return act([&](Engine& engine) {
    const std::optional<pins::Settings> saved = pins::read_settings(engine);
    if (!saved) refuse(std::string(SET_WITNESS_FIRST));
    // The saved key id is about to be carried into the new settings, so settings that fail the
    // trust check are refused before it is used.
    if (const std::optional<std::string> why = pins::settings_trusted(engine)) refuse(*why + std::string(SET_AGAIN));
    // The key id is the one the person saved on the card, never one given here: an agent can
    // run the command too.
    const pins::Settings settings =
        pins::check_service_settings(address, saved->witness_key_id, pin_inputs.build.system);
    // The witness key id is unchanged, so the receipt count and kept head carry on as they are.
    return Answer{{"line", keep_witness(engine, settings, false)}};
  });
}

// Off seals the off state and needs nothing else. On finds the program, makes or keeps the key,
// saves the settings and then tries to add the weekly pin.
Answer Controller::witness_switch(const nlohmann::json& on) {
  // Only a real JSON true or false will do; the text "on" or the number 1 is refused and not
  // guessed at.
  if (!on.is_boolean()) return {{"ok", false}, {"error", SAY_ON_OR_OFF}};
  const pins::SwitchBuild& build = pin_inputs.build;
  // Off is handled before the ready check, so a person can still turn pinning off in a build that
  // can no longer turn it on.
  if (!on.get<bool>()) {
    return act([](Engine& engine) {
      pins::save_off(engine);
      return Answer{{"line", pins::OFF_LINE}};
    });
  }
  if (!pins::ready(build)) return {{"ok", false}, {"error", pins::NOT_READY}};
  Answer answer = act([&](Engine& engine) {
    const std::optional<fs::path> program = pins::program(build);
    if (!program) refuse(std::string(pins::NO_PROGRAM));
    // Asked before ensure_key and save_key_id, so that a key made in this very call is not
    // mistaken for an earlier one.
    const bool made_before = pins::key_made_before(engine);
    // An empty result means a key was already there and was kept; the rest of the function chooses
    // its words and the amber mark by this.
    const std::optional<std::string> made = pins::ensure_key(
        engine.root(), {program->string()}, pins::client_runner(pin_inputs.client.search), build.system);
    if (made) pins::save_key_id(engine, *made, build.system);
    const pins::Settings settings = pins::settings_for(engine, build, *program);
    // Turning on again with the same key and the settings sealed before the last Off carries on.
    const bool again = made.has_value() || !pins::same_as_before_off(engine, settings);
    const std::string kept = keep_witness(engine, settings, again);
    std::string line = pins::on_line(settings.url, settings.key);
    if (made && made_before) line += pins::new_key_line(settings.key);
    if (!made) {
      line += pins::KEPT_KEY;
      // A kept key was not checked in this call, so the line says so, naming the key id when one
      // is on record.
      const std::optional<std::string> kid = pins::key_id_kept(engine, build.system);
      line += kid ? pins::key_not_checked_line(settings.key, *kid) : pins::key_not_checked_no_id_line(settings.key);
    }
    // Drops the opening sentence of keep_witness and keeps what follows. When nothing was started
    // again the remainder is empty; otherwise it begins with the space that joins it to the line.
    line += kept.substr(SETTINGS_KEPT.size());
    bool copy = false;
    try {
      copy = pins::copy_saved(engine, build.system);
    } catch (...) {
      caught_expected();
    }
    return Answer{{"line", without_outer_spaces(line)}, {"save_copy", !copy}, {"amber", !made.has_value()}};
  });
  // Tried only after the switch has succeeded. A failure here adds a weekly_pin message and leaves
  // ok true, because pinning itself is already on.
  if (answer["ok"].get<bool>()) {
    if (const std::optional<std::string> weekly = arm_weekly_pin()) answer["weekly_pin"] = *weekly;
  }
  return answer;
}

// Returns words only when adding the job failed. An empty answer covers both a job that was added
// and a case where none was wanted.
std::optional<std::string> Controller::arm_weekly_pin() {
  if (!engine_ || !scheduler_) return std::nullopt;
  try {
    const std::lock_guard guard(lock_);
    const std::vector<std::string> recorded = jobs::recorded_jobs(*engine_);
    // Jobs never put on, or taken off by the person, stay off; a pin job already there stays.
    if (recorded.empty() || std::find(recorded.begin(), recorded.end(), "pin") != recorded.end()) return std::nullopt;
    forget_scheduled_names();
    // Adapts seal_now to the signature add_job expects, copying the views into strings.
    const jobs::SealNow seal = [](Engine& engine, std::string_view rel, std::string_view data, std::string_view by,
                                  const nlohmann::json& extra) {
      seal_now(engine, std::string(rel), std::string(data), std::string(by), extra);
    };
    jobs::add_job(*engine_, *scheduler_, "pin", clock_.now(), seal);
    return std::nullopt;
  } catch (...) {
    return "The weekly pin could not be put on this computer's scheduler (" + message_or_kind(caught_expected()) +
           "); run setup again to add it. Pin now and the pin after I Approve still work.";
  }
}

Answer Controller::witness_copy_saved() {
  return act([this](Engine& engine) {
    pins::save_copy_said(engine, pin_inputs.build.system);
    return Answer{{"line", pins::COPY_DONE}};
  });
}

Answer Controller::open_key_folder() {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_ENGINE_FOLDER) + root_error_}};
  const fs::path folder = pins::key_folder(engine_->root(), pin_inputs.build.system);
  std::error_code ec;
  // A folder that cannot be looked at is reported the same way as one that is not there, because
  // the error code is not told apart.
  if (!fs::is_directory(folder, ec)) {
    return {{"ok", false},
            {"error", "The key's folder is not there yet: " + folder.string() + ". Turn Pin to our witness on first."}};
  }
  try {
    // An opener given in parts_ takes the place of the platform's folder window, which lets a
    // caller swap it out.
    pins::open_folder(folder, parts_.open_folder ? parts_.open_folder : pins::FolderOpener(open_folder_window));
  } catch (...) {
    return {{"ok", false},
            {"error", "The key's folder could not be opened: " + message_or_kind(caught_expected()) + ". It is at " +
                          folder.string() + "."}};
  }
  return {{"ok", true}, {"line", "Pelorin asked this computer to open the key's folder: " + folder.string() + "."}};
}

Answer Controller::make_witness_key(const nlohmann::json& client, const nlohmann::json& key) {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_ENGINE_FOLDER) + root_error_}};
  // A key that is not text becomes an empty path and is passed on to make_key, so no conversion
  // error is thrown here.
  const std::string path = key.is_string() ? key.get<std::string>() : std::string();
  try {
    const std::string said = pins::make_key(*engine_, client, path, pin_inputs.client.search);
    return {{"ok", true}, {"line", "The key was made at " + path + ". " + said}};
  } catch (...) {
    return {{"ok", false}, {"error", "No key was made: " + message_or_kind(caught_expected())}};
  }
}

}  // namespace desktop
