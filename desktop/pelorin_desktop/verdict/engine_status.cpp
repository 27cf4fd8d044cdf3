#include "desktop/pelorin_desktop/verdict/engine_status.h"

#include <algorithm>

#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/live_read.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/store_check/checked_head.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/store_check/store_check_once.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/verdict/verdict_lists.h"
#include "seal/platform/link_safety.h"

namespace desktop {
namespace {

std::optional<seal::FileStatus> status_at(const std::filesystem::path& path) { return seal::look(path); }

bool is_kind(const std::filesystem::path& path, seal::EntryType type) {
  const std::optional<seal::FileStatus> at = status_at(path);
  return at && at->type == type && !seal::is_link_status(*at);
}

// The starting files that are not files, then the starting folders that are not folders.
std::vector<std::string> missing_starting(Engine& engine) {
  std::vector<std::string> missing;
  for (const templates::StartingFile& file : templates::FILES) {
    if (!is_kind(engine.root() / std::string(file.path), seal::EntryType::regular)) missing.emplace_back(file.path);
  }
  for (std::string_view folder : templates::FOLDERS) {
    if (!is_kind(engine.root() / std::string(folder), seal::EntryType::directory))
      missing.push_back(std::string(folder) + "/");
  }
  return missing;
}

// The rules file's form: an object with v 1 and a list of rules.
std::optional<std::string> rules_problem(Engine& engine) {
  const std::string bytes = memory::read_live(engine, RULES, TEXT_FILE_MAX);
  nlohmann::json rules;
  try {
    rules = strict_json(bytes);
  } catch (const Error& e) {
    return "rules/rules.json is not readable JSON: " + std::string(e.what());
  }
  const auto v = rules.is_object() ? rules.find("v") : rules.end();
  if (!rules.is_object() || v == rules.end() || !v->is_number_integer() || *v != 1) {
    return "rules/rules.json: field v is not 1";
  }
  if (auto list = rules.find("rules"); list == rules.end() || !list->is_array()) {
    return "rules/rules.json: field rules is not a list";
  }
  return std::nullopt;
}

std::string green_reason(Engine& engine) {
  std::string reason(ENGINE_GREEN);
  if (const std::optional<nlohmann::json> first = started_again(engine)) {
    const auto ts = first->find("ts");
    const std::string day = ts != first->end() && ts->is_string() && ts->get_ref<const std::string&>().size() >= 10
                                ? ts->get<std::string>().substr(0, 10)
                                : std::string("an unknown day");
    const bool acknowledged = first->contains("wipe_ack");
    reason += "; the record was started again on " + shown_text(day) + ", after it was found " +
              (acknowledged ? "wiped, which you acknowledged" : "empty: a first setup cut off, or wiped");
  }
  return reason;
}

// The rules' reading under the store's lock after a passing check; one that fails leaves none,
// so the caller's own load meets the failure again through its own check.
void read_rules_held(Engine& engine, std::optional<rules::SealedRules>& rules) {
  try {
    rules = rules::read_sealed_rules(engine);
  } catch (...) {
    caught_expected();
    rules.reset();
  }
}

// A walk's lists (what changed, was refused or was removed) and the first red over them.
struct Judged {
  verdict::Lists lists;
  verdict::FirstRed red;
};

Judged judged_walk(Engine& engine, const EngineStatusArgs& args, Changes changes, const LiveFiles& walked,
                   const PathSet& held, TimePoint began) {
  Judged judged;
  verdict::Lists& lists = judged.lists;
  lists.refused = std::move(changes.refused);
  for (ChangedFile& file : changes.changed) {
    if (!args.ignore.contains(file.path)) lists.changed.push_back(std::move(file));
  }
  for (std::string& path : removed_files(engine, &walked)) {
    if (!args.may_go.contains(path)) lists.removed.push_back(std::move(path));
  }
  judged.red = verdict::first_red(engine, lists, held, began);
  return judged;
}

}  // namespace

Status engine_status(Engine& engine, const EngineStatusArgs& args) {
  if (args.rules != nullptr) args.rules->reset();
  const TimePoint began = (args.clock ? *args.clock : system_clock()).now();
  const std::optional<seal::FileStatus> at = status_at(engine.root());
  if (!at) return Status::grey("not set up yet");
  if (at->type != seal::EntryType::directory || seal::is_link_status(*at)) {
    return Status::red(shown_text(engine.root().string()) + std::string(NOT_THE_ENGINE_FOLDER));
  }
  std::optional<EngineConfig> config;
  try {
    config = read_config(engine);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::refused) throw;
    return Status::red(shown_text(e.what()));
  }
  if (!config) {
    if (const std::optional<std::string> wiped = wipe_seen(engine)) return Status::red(*wiped);
    return Status::grey("not set up yet");
  }
  if (const std::vector<std::string> missing = missing_starting(engine); !missing.empty()) {
    return Status::red(std::string(MISSING_FROM_ENGINE) + verdict::shown_paths(missing));
  }
  if (const std::optional<std::string> rules = rules_problem(engine)) return Status::red(shown_text(*rules));
  PathSet held = args.hold;
  for (std::string_view spine : SPINE) held.emplace(spine);
  held.emplace(DRILL_LOG);
  // A walk given beside a store check still running on its own thread: its lists and first red
  // are worked out while that check runs, and kept only when the check's answer is taken. Any
  // other verdict, and one whose early reading failed, reads them after the store check, as
  // always, so what it says and which failure it meets are the same.
  std::optional<Judged> early;
  if (!args.store_checked && args.ahead != nullptr && args.seen == nullptr && args.walk != nullptr) {
    try {
      early = judged_walk(engine, args, args.walk->changes, args.walk->walked, held, began);
    } catch (...) {
      caught_expected();
      early.reset();
    }
  }
  if (!args.store_checked) {
    // The watcher's minute asks the kept answers; any other look checks the store through the
    // one-off check, which a process that keeps answers hands on to the same full check.
    // A one-off check that passes notes the head it verified, for a seal moments later. A check
    // made ahead beside the walk judged here stands for it when it gives an answer.
    std::optional<std::string> problem;
    std::optional<StoreCheckAhead::Answer> ahead;
    if (args.ahead != nullptr && args.seen == nullptr) ahead = args.ahead->take();
    if (!ahead) early.reset();
    if (ahead) {
      if (args.rules != nullptr) *args.rules = std::move(ahead->rules);
    } else if (args.seen != nullptr) {
      problem = store_problem(engine, true);
    } else {
      const StoreChecked checked = check_store_once(engine, [&] {
        if (const std::optional<seal::Head> saved = read_head(engine)) note_checked_head(engine, *saved);
        if (args.rules != nullptr) read_rules_held(engine, *args.rules);
      });
      problem = checked.problem;
      if (!checked.read_held && args.rules != nullptr) args.rules->reset();
    }
    if (problem) return Status::red(shown_text(*problem));
  }

  Judged judged;
  if (early) {
    judged = std::move(*early);
  } else if (args.walk != nullptr && args.seen == nullptr) {
    judged = judged_walk(engine, args, args.walk->changes, args.walk->walked, held, began);
  } else {
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(began.time_since_epoch()).count();
    LiveFiles walked;
    Changes changes =
        changed_files(engine, {.seen = args.seen,
                               .quick = args.seen != nullptr,
                               .walked = &walked,
                               .full = args.full,
                               .now_ns = args.clock ? std::optional<std::int64_t>(now_ns) : std::nullopt});
    judged = judged_walk(engine, args, std::move(changes), walked, held, began);
  }
  verdict::Lists& lists = judged.lists;
  verdict::FirstRed& red = judged.red;
  if (red.memory_file || red.memory_own) {
    if (std::optional<verdict::SecondLook> again = verdict::memory_second_look(engine, lists, red, held, args, began)) {
      lists = std::move(again->lists);
      red = std::move(again->red);
    }
  }
  if (args.unsealed) {
    args.unsealed->clear();
    for (const ChangedFile& file : lists.changed) args.unsealed->push_back(file.path);
  }
  if (red.red) return Status::red(*red.red);
  if (!lists.changed.empty()) {
    std::vector<std::string> paths;
    for (const ChangedFile& file : lists.changed) paths.push_back(file.path);
    if (args.watching) return Status::amber(std::string(UNSEALED) + verdict::shown_paths(paths));
    return Status::red(std::string(NOT_WATCHED) + verdict::shown_paths(paths));
  }
  if (!red.ambers.empty()) {
    std::string reason = std::string(LOCAL_OK) + "; ";
    for (std::size_t i = 0; i < red.ambers.size(); ++i) reason += (i ? "; " : "") + red.ambers[i];
    return Status::amber(reason);
  }
  if (args.schedule) {
    if (const std::optional<std::string> problem = args.schedule(config->fields)) return Status::amber(*problem);
  }
  return Status::green(green_reason(engine));
}

}  // namespace desktop
