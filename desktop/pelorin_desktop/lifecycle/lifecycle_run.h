#pragma once
// The lifecycle command's run of one event (start, compact, end, tick): the folder checked as the
// tray's light checks it, from beside the running program; at compact and end the newest handoff
// carried into RESUME.md; at the tick the heartbeat entry, its status file and the scheduled
// backup; the event's time noted; then the status line and the wake packet, with the exit code
// the status gives.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"
#include "desktop/pelorin_desktop/lifecycle/health.h"
#include "desktop/pelorin_desktop/lifecycle/sealed_append.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/setup/ensure_spine.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::lifecycle {

inline constexpr std::array<std::string_view, 4> EVENTS{"start", "compact", "end", "tick"};
inline constexpr double WAIT_SECONDS = 10.0;
inline constexpr double SETTLE_STEP = 0.5;
inline constexpr std::string_view BACKUP_NOT_DUE = "a backup is not due yet";

// What the heartbeat entry gives: an exit code, a result word and a line.
struct HeartbeatRun {
  int code = 0;
  std::string result;
  std::string line;
};

// The run's view of the controller and of the parts it calls, handed in so a run is whole
// without the running program: the engine folder, the light's check, the changed files the
// running program has not named, the flags the check reads, whether the running program holds
// the folder, and the writers of the guard's trace and the heartbeat. The tick's status file,
// the scheduled backup and the older folder's instruction files are the engine's own work, done
// on the engine handed in; a test may stand in for them, or leave one out by emptying it.
struct LifecycleHost {
  Engine* engine = nullptr;
  Check check{};
  std::function<std::vector<std::string>()> unproven{};
  // Called when the settle wait ended on a look that found nothing left, or when the look made
  // beside the guard's look stands, right before the check: the check may judge that look's
  // walk instead of walking the folder again.
  std::function<void()> looked_just_now{};
  // With nothing running: the look at the folder the check that follows judges, made on a
  // thread of its own beside the guard's look (raises when the folder cannot be read). Empty:
  // the check walks the folder itself.
  std::function<void()> look_beside_guard{};
  // Starts (true) the store check of the check that judges the settle wait's first look, on a
  // thread of its own beside that look's walk; drops it (false) when the wait goes on past that
  // look, so a look after a wait is judged with a store check made after it. Empty: the check
  // checks the store itself.
  std::function<void(bool start)> store_check_ahead{};
  std::function<void(bool watched_elsewhere, bool other_process)> set_flags{};
  std::function<bool(Engine&)> app_running{};
  // Notes the guard's changes with the writer word "lifecycle"; whether it sealed anything (a
  // trace row).
  std::function<bool(Engine&)> note_guard{};
  // The heartbeat entry with the status to record; trace: it notes the guard's changes itself.
  std::function<HeartbeatRun(Engine&, TimePoint, const Status&, bool trace)> heartbeat{};
  std::function<void(Engine&, std::string_view job, int code, std::string_view result, std::string_view line,
                     TimePoint)>
      write_status = jobs::write_status;
  std::function<backup::ScheduledBackup(Engine&, TimePoint)> scheduled_backup = backup::run_scheduled;
  // The instruction files added (sealed) and their notes.
  std::function<std::vector<std::string>(Engine&, std::vector<std::string>*)> ensure_spine = &desktop::ensure_spine;
  // What the light's last check read the rules from under the store's lock, if it did: the
  // packet's rules line is judged from it instead of checking the store a second time.
  std::function<std::optional<rules::SealedRules>()> checked_rules{};
  // The heartbeat journal's reader, the backup's line, whether the scheduler is built.
  HealthSources sources{};
  // Seconds on a clock that only goes forward; the settle wait's measure.
  std::function<double()> monotonic{};
};

struct RunAnswer {
  int code = 0;
  std::string text;
};

struct RunArgs {
  std::optional<std::string> model{};
  TimePoint now{};
  double wait = WAIT_SECONDS;
  Sleep sleep = real_sleep();
  bool verdict_first = true;
  // Whether the health section keeps its first sightings.
  bool record = true;
};

// Runs one event. Failures it meets on the way are collected into the status; what it cannot
// reckon with (an unexpected failure) is raised for the front.
RunAnswer run(std::string_view event, LifecycleHost& host, const RunArgs& args);

// The failure's text, or its kind's name when it has none.
std::string failure_reason(const std::exception& e);

}  // namespace desktop::lifecycle
