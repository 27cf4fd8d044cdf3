#pragma once
// The engine folder's own verdict as one Status: set up and whole, its store checking out
// against the head saved beside it, every engine file holding the bytes of its newest sealed
// copy. It judges in a fixed order and names the worst finding first; what it cannot read
// makes it fail, and callers wrap it in judge, so a failure is amber, never green.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"
#include "desktop/pelorin_desktop/verdict/store_check_ahead.h"

namespace desktop {

inline constexpr std::string_view LOCAL_OK = "your record checks out on this computer";
inline constexpr std::string_view NOT_APPROVED = "changed, and you have not approved it";
inline constexpr std::string_view NOT_WATCHED = "changed, not yet sealed, and the watcher is not running: ";
inline constexpr std::string_view UNSEALED = "changed, not yet sealed: ";
inline constexpr double MEMORY_SETTLE_SECONDS = 2.0;
inline constexpr double MEMORY_FLIGHT_SECONDS = 5.0;
inline constexpr std::string_view ENGINE_GREEN =
    "engine folder complete, every file matches its sealed copy, sealed store verified";

using PathSet = std::set<std::string, std::less<>>;

// One walk of the engine folder that read every file: what changed, and what the walk found.
struct FolderWalk {
  Changes changes;
  LiveFiles walked;
};

// The sentence for scheduled jobs not where setup put them, from engine.json's fields, or
// none; handed in by the caller that asks the scheduler.
using ScheduleProblem = std::function<std::optional<std::string>(const nlohmann::ordered_json& saved)>;

struct EngineStatusArgs {
  // A watcher runs that seals a changed file within seconds.
  bool watching = false;
  // Paths whose change waits for the person's approval.
  PathSet hold{};
  // Asked only when given: the scheduler's side of the verdict.
  ScheduleProblem schedule{};
  // Sealed paths that may be taken away without an alarm (the tour's own files).
  PathSet may_go{};
  // From the watcher's minute only: the looks of files last found equal, and the slice read in
  // full; with seen the store check runs quick too.
  SeenMap* seen = nullptr;
  FullChoice full{};
  // Exact paths of changed files left out of the answer.
  PathSet ignore{};
  // Receives the exact path of each changed file left after ignore.
  std::vector<std::string>* unsealed = nullptr;
  // The clock the check's start is read from; nullptr: the system's.
  const Clock* clock = nullptr;
  // The caller checked the store itself and its ledger has not changed since: not checked again.
  bool store_checked = false;
  // A walk reading every file that the caller made right before, with nothing waited for
  // since: judged instead of walking again. Not with seen.
  const FolderWalk* walk = nullptr;
  // When given: receives what the rules are judged from, read under the store's lock by the
  // one-off check when it passed that way; none otherwise (the caller then loads the rules with
  // a check of their own).
  std::optional<rules::SealedRules>* rules = nullptr;
  // A store check made ahead beside the walk judged here: its answer stands for the store check
  // when it gives one (taken once), with the rules it read. Not with seen.
  StoreCheckAhead* ahead = nullptr;
};

// The verdict; fails (raises) when something it must read cannot be read.
Status engine_status(Engine& engine, const EngineStatusArgs& args = {});

}  // namespace desktop
