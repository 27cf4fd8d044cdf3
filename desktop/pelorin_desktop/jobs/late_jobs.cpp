/*
 * Turns the job table into plain sentences about the jobs that are late. For each job that counts
 * on this computer it reads the status itself, because job_health folds a missing, an unreadable
 * and an old status into the one state "stale", and each needs its own words here.
 */
#include "desktop/pelorin_desktop/jobs/late_jobs.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"
#include "desktop/pelorin_desktop/jobs/job_table.h"
#include "desktop/pelorin_desktop/jobs/schedule_mark.h"

namespace desktop::jobs {

std::vector<std::string> late_jobs(Engine* engine, TimePoint now, bool scheduler_built, const ZoneOffset& zone) {
  std::vector<std::string> lines;
  if (engine == nullptr || !scheduler_built) return lines;
  const std::optional<TimePoint> since = scheduled_since(*engine, now);
  for (const Job& job : JOBS()) {
    if (!counts(*engine, job, scheduler_built)) continue;
    const std::optional<std::string_view> words = job_words(job.name);
    const std::string name = words ? std::string(*words) : "the " + job.name + " job";
    const double interval = static_cast<double>(job.interval_seconds());
    JobStatus status;
    try {
      status = read_status(*engine, job.name);
    } catch (const StatusNotFound&) {
      // With no mark there is no moment to measure from, so the job gets no line. With an interval
      // of 1800 s and a mark from 09:00, the line appears once it is past 10:00.
      if (since && std::chrono::duration<double>(now - *since).count() > 2.0 * interval)
        lines.push_back(name + std::string(JOB_NOT_RUN_SCHEDULED) + when_text(*since, now, zone));
      continue;
    } catch (...) {
      caught_expected();
      lines.push_back(std::string(JOB_STATUS_START) + name + std::string(JOB_STATUS_UNREADABLE));
      continue;
    }
    // A job whose last run failed but is recent has the state "failed" and is not late, so it is
    // passed over.
    if (job_health(*engine, job, now).state != "stale") continue;
    // Missing and unreadable statuses were dealt with above, so the time tells apart the two
    // remaining causes: dated too far ahead, or too long ago.
    if (status.time - now > FUTURE_MARGIN) {
      lines.push_back(std::string(JOB_AHEAD_START) + name + std::string(JOB_AHEAD_END));
    } else {
      lines.push_back(name + std::string(JOB_NOT_RUN) + when_text(status.time, now, zone));
    }
  }
  return lines;
}

}  // namespace desktop::jobs
