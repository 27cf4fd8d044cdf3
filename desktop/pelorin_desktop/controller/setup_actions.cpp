// Setup from the controller, with the scheduling lines where the system has a scheduler; the
// first run's setup from the window with its checks before anything is written and the offer
// to begin a wiped record anew; and the Connect page's record.
#include "desktop/pelorin_desktop/agent_tools/connect_info.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"

namespace desktop {
namespace {

using Answer = Controller::Answer;

constexpr std::string_view SETUP_STOPPED = "Setup did not finish: ";

// A text with something other than white space in it, or none.
std::optional<std::string> given_text(const nlohmann::json& value) {
  // The text is returned as typed, outer blanks included: " a " stays " a ", while "   " counts as
  // nothing given.
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

// Holds lock_ from the engine's setup through the scheduling, so callers must not hold it. A
// failure in the engine's own setup goes up to the caller; one in the scheduling becomes a line of
// the report, since the record is set up by then.
std::vector<std::string> Controller::setup(const std::optional<std::string>& person,
                                           const std::optional<std::string>& agent,
                                           const std::optional<std::filesystem::path>& backup_to,
                                           const std::optional<std::string>& acknowledge_wipe) {
  if (!engine_) refuse(std::string(NO_ENGINE_FOLDER) + root_error_);
  const std::lock_guard guard(lock_);
  const SetupArgs args{.person = person,
                       .agent = agent,
                       .backup_to = backup_to,
                       .home = home_,
                       .now = clock_.now(),
                       .acknowledge_wipe = acknowledge_wipe};
  std::vector<std::string> lines = desktop::setup(*engine_, args).lines();
  if (scheduler_) {
    // A scheduler's refusal only goes into the report: the status then shows the jobs missing.
    try {
      // Dropped before arm runs, so names remembered from earlier are gone even if arm then
      // throws.
      forget_scheduled_names();
      // Captures nothing, so this calls the free seal_now and not a method. It runs while this
      // method holds lock_, and taking that lock again here would block. The views are copied into
      // strings on the way.
      const jobs::SealNow seal = [](Engine& engine, std::string_view rel, std::string_view data, std::string_view by,
                                    const nlohmann::json& extra) {
        seal_now(engine, std::string(rel), std::string(data), std::string(by), extra);
      };
      std::string names;
      // Two jobs named a and b give "scheduled: a, b, recorded in engine.json".
      for (const std::string& name : jobs::arm(*engine_, *scheduler_, clock_.now(), seal))
        names += (names.empty() ? "" : ", ") + name;
      lines.push_back("scheduled: " + names + ", recorded in engine.json");
    } catch (...) {
      lines.push_back("not scheduled: " + message_or_kind(caught_expected()));
    }
  }
  return lines;
}

// Turns every failure into an answer for the window. Names are needed only on the first run. On a
// record already set up they are not read and go on as absent, while a typed backup folder is used
// in both cases.
Answer Controller::setup_from_window(const nlohmann::json& person, const nlohmann::json& agent,
                                     const nlohmann::json& backup_folder, const nlohmann::json& acknowledge_wipe) {
  std::optional<std::string> person_name;
  std::optional<std::string> agent_name;
  std::optional<std::filesystem::path> folder;
  if (const std::optional<std::string> typed = given_text(backup_folder)) folder = *typed;
  try {
    if (!is_set_up()) {
      // Both names are checked before anything is written.
      person_name = clean_name(nlohmann::ordered_json(person), "the person's name");
      agent_name = clean_name(nlohmann::ordered_json(agent), "the agent's name");
      if (!folder) {
        const Answer suggested = suggested_backup_folder();
        // This refusal is caught at the end of the method like the others, so the window gets it
        // as an error after "Setup did not finish: ".
        if (!suggested["ok"].get<bool>()) {
          refuse("type a folder for the backup copy, outside the memory folder; none could be suggested (" +
                 suggested["error"].get<std::string>() + ")");
        }
        folder = suggested["folder"].get<std::string>();
      }
    }
    // Reached only once the names and a folder are settled, so a bad name leaves nothing half
    // written. The call takes lock_ itself.
    const std::vector<std::string> lines = setup(person_name, agent_name, folder, given_text(acknowledge_wipe));
    return {{"ok", true}, {"lines", lines}, {"status", status_info()}};
  } catch (const WipeRefused& e) {
    // Caught ahead of the general handler so that the answer can carry wipe, which marks the one
    // refusal that a later call with acknowledge_wipe text can address.
    return {{"ok", false}, {"error", std::string(SETUP_STOPPED) + e.what()}, {"wipe", true}};
  } catch (...) {
    return {{"ok", false}, {"error", std::string(SETUP_STOPPED) + message_or_kind(caught_expected())}};
  }
}

// Lists the tools even when the info is not ok, but then leaves out backups and agent, so a page
// must look at ok before reading those two.
Answer Controller::connect_info(const std::optional<std::filesystem::path>& project) {
  const connect::ConnectInfo info =
      connect::connect_info(FoundEngine{engine_, root_error_}, connect::FoundFolder{home_, home_error_}, project);
  Answer answer{{"ok", info.ok}, {"line", info.line}};
  if (info.error) answer["error"] = *info.error;
  nlohmann::ordered_json tools = nlohmann::ordered_json::array();
  for (const connect::ListedTool& listed : info.tools) {
    // A tool with no settings file gets an empty text, so the key is there for every tool.
    tools.push_back({{"id", listed.tool.id},
                     {"name", listed.tool.name},
                     {"found", listed.tool.found},
                     {"connected", listed.connected},
                     {"instructions", listed.tool.instructions.string()},
                     {"settings", listed.tool.settings ? listed.tool.settings->string() : std::string()},
                     {"notes", listed.tool.notes}});
  }
  answer["tools"] = std::move(tools);
  if (!info.ok) return answer;
  answer["backups"] = info.backups.string();
  // Stays empty when there is no engine, no config, or a config that cannot be read; the page is
  // still answered.
  std::string agent;
  if (engine_) {
    try {
      if (const std::optional<EngineConfig> config = read_config(*engine_)) agent = config->agent();
    } catch (...) {
      caught_expected();
    }
  }
  answer["agent"] = agent;
  return answer;
}

// Guarded by state_lock_, not the lock_ that setup holds.
void Controller::forget_last_wake() {
  const std::lock_guard guard(state_lock_);
  wake_known_.reset();
}

}  // namespace desktop
