/*
 * Holds the fixed table of scheduled jobs and the lookups over it. The table is built once, on
 * first use, and its order is the order in which callers that walk it create and report jobs.
 */
#include "desktop/pelorin_desktop/jobs/job_table.h"

#include <algorithm>

namespace desktop::jobs {

bool is_result(std::string_view word) { return std::find(RESULTS.begin(), RESULTS.end(), word) != RESULTS.end(); }

const std::vector<Job>& JOBS() {
  static const std::vector<Job> jobs = {
      {"tick",
       Schedule::every(30),
       "the lifecycle tick: a dated entry in journal/HEARTBEAT.md every 30 minutes",
       {"lifecycle", "tick"},
       false},
      {"verify", Schedule::daily("03:00"), "the full verify, nightly", {"--job", "verify"}, false},
      {"pin",
       Schedule::daily("13:00"),
       "the weekly pin: looked at once a day, pinned at most once a week, only while Pin to our witness is on",
       {"--job", "pin"},
       true},
  };
  return jobs;
}

// The pointer leads into the static table, so the caller must not delete it and may keep it.
const Job* find_job(std::string_view name) {
  for (const Job& job : JOBS()) {
    if (job.name == name) return &job;
  }
  return nullptr;
}

std::optional<std::string_view> job_words(std::string_view name) {
  // The old task name "heartbeat" still has words here, although find_job returns null for it.
  if (name == "tick" || name == "heartbeat") return "Pelorin's scheduled check-in";
  if (name == "verify") return "Pelorin's nightly check";
  if (name == "pin") return "Pelorin's weekly pin";
  return std::nullopt;
}

}  // namespace desktop::jobs
