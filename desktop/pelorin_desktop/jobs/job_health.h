#pragma once
// A job's health, read from its status file and failing closed: a missing, unreadable or
// future-dated status is stale, never ok.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/jobs/job_table.h"

namespace desktop::jobs {

struct JobHealth {
  std::string name;
  std::string state;  // "ok", "stale" or "failed"
  std::string line;
  std::optional<double> age_seconds;

  bool needs_a_look() const { return state != "ok"; }
};

JobHealth job_health(Engine& engine, const Job& job, TimePoint now);

// An age in short words: "dated in the future", "{s} s ago", "{m} min ago",
// "{h} h {m} min ago", "{d} days ago".
std::string age_text(double seconds);

// The job names of the schedule record in engine.json; empty when none is recorded or the
// file cannot be read.
std::vector<std::string> recorded_jobs(Engine& engine);

// Whether the job counts for the late and stale checks on this computer. A job added later
// counts once its status file exists or the schedule record names it. Where the system's
// scheduler backend is not built (scheduler_built false), nothing ever starts a job, so every
// job counts only once its status file exists.
bool counts(Engine& engine, const Job& job, bool scheduler_built);

}  // namespace desktop::jobs
