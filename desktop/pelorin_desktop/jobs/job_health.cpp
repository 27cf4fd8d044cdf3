/*
 * Judges a scheduled job by the status file its last run left, comparing the time in it with the
 * clock. job_health turns the status into a state and a sentence, with age_text wording the age,
 * and turns a failed read into a stale result. counts decides whether a job is expected to run on
 * this computer, going from the job table to the disk and then to the schedule record that
 * recorded_jobs reads.
 */
#include "desktop/pelorin_desktop/jobs/job_health.h"

#include <algorithm>
#include <cmath>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"

namespace desktop::jobs {

namespace {

double seconds_between(TimePoint from, TimePoint to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

std::string age_text(double seconds) {
  if (seconds < 0) return "dated in the future";
  auto s = static_cast<long long>(std::floor(seconds));
  // Units are cut down, not rounded, and hours run on to 48 so that the second day keeps its
  // detail: 100000 s gives "27 h 46 min ago", and 172800 s is the first age told in days, "2 days
  // ago".
  if (s < 60) return std::to_string(s) + " s ago";
  if (s < 3600) return std::to_string(s / 60) + " min ago";
  if (s < 172800) return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min ago";
  return std::to_string(s / 86400) + " days ago";
}

JobHealth job_health(Engine& engine, const Job& job, TimePoint now) {
  const std::string& name = job.name;
  JobStatus status;
  try {
    status = read_status(engine, name);
  } catch (const StatusNotFound&) {
    return {name, "stale", name + ": STALE, it has never written its status", std::nullopt};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {name, "stale", name + ": STALE, its status cannot be read: " + e.what(), std::nullopt};
  }
  double age = seconds_between(status.time, now);
  // The age is negative when the status is ahead of the clock. This test has to stand on its own,
  // because a negative age can never exceed the limit below and a far-future status would pass as
  // fresh. An age of -299 s is still accepted, -301 s is not.
  if (-age > std::chrono::duration<double>(FUTURE_MARGIN).count()) {
    return {name, "stale", name + ": STALE, its status is dated in the future (" + status.time_text + ")", age};
  }
  std::string last = "exit " + std::to_string(status.exit) + ", " + status.result + ": " + status.line;
  // Lateness is judged before the result, so an old failed run is stale, not failed. One missed
  // run is allowed: with an interval of 1800 s the job turns stale after 3600 s.
  if (age > 2.0 * static_cast<double>(job.interval_seconds())) {
    return {name, "stale", name + ": STALE, last wrote " + age_text(age) + " (" + last + ")", age};
  }
  if (status.result != "ok" || status.exit != 0) {
    return {name, "failed", name + ": last run " + age_text(age) + " did not pass (" + last + ")", age};
  }
  return {name, "ok", name + ": ran " + age_text(age) + " (" + last + ")", age};
}

std::vector<std::string> recorded_jobs(Engine& engine) {
  try {
    auto config = read_config(engine);
    if (!config) return {};
    const auto& fields = config->fields;
    auto schedule = fields.find("schedule");
    if (schedule == fields.end() || !schedule->is_object()) return {};
    auto jobs = schedule->find("jobs");
    if (jobs == schedule->end() || !jobs->is_array()) return {};
    std::vector<std::string> names;
    for (const auto& name : *jobs) {
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
    return names;
  } catch (...) {
    caught_expected();
    return {};
  }
}

bool counts(Engine& engine, const Job& job, bool scheduler_built) {
  if (scheduler_built && !job.added_later) return true;
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling link also counts as a status file
  // and job_health then gets to report on it.
  if (std::filesystem::symlink_status(status_path(engine, job.name), ec).type() !=
          std::filesystem::file_type::not_found &&
      !ec) {
    return true;
  }
  if (!scheduler_built) return false;
  auto names = recorded_jobs(engine);
  return std::find(names.begin(), names.end(), job.name) != names.end();
}

}  // namespace desktop::jobs
