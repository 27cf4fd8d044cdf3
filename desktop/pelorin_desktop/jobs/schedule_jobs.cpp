/*
 * Puts the jobs on the system's scheduler, takes them off, and keeps the sealed schedule record in
 * engine.json in step. schedule_all and unschedule_all deal with the scheduler alone, and
 * record_schedule with the record alone. arm joins them for a full setup, and add_job does the
 * same for a single job on a computer that already has a record. Changes to the scheduler are
 * confirmed from a fresh listing before anything is recorded.
 */
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"

#include <algorithm>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/jobs/job_table.h"
#include "desktop/pelorin_desktop/jobs/schedule_mark.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::jobs {

namespace {

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Decides what unschedule_all may remove: current jobs and the old names. A listed task with
// another name is left alone.
bool is_own_task(std::string_view name) {
  return find_job(name) != nullptr || std::find(OLD_JOBS.begin(), OLD_JOBS.end(), name) != OLD_JOBS.end();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

std::vector<std::string> schedule_all(Scheduler& scheduler) {
  // The current jobs are created before the old tasks are removed, so if a creation throws, the
  // old tasks are still there.
  for (const Job& job : JOBS()) scheduler.create(job.name, job.schedule, job.args);
  for (const std::string& listed : scheduler.list()) {
    if (std::find(OLD_JOBS.begin(), OLD_JOBS.end(), listed) != OLD_JOBS.end()) scheduler.remove(listed);
  }
  std::vector<std::string> now_listed = scheduler.list();
  std::vector<std::string> missing;
  std::vector<std::string> names;
  for (const Job& job : JOBS()) {
    names.push_back(job.name);
    if (!holds(now_listed, job.name)) missing.push_back(job.name);
  }
  if (!missing.empty()) throw SchedulerError("created but not listed afterwards: " + joined(missing));
  std::sort(names.begin(), names.end());
  return names;
}

// Works from what the scheduler lists, not from the job table, so a job that was never put on is
// no error and the result may be empty.
std::vector<std::string> unschedule_all(Scheduler& scheduler) {
  std::vector<std::string> removed;
  for (const std::string& listed : scheduler.list()) {
    if (!is_own_task(listed)) continue;
    scheduler.remove(listed);
    removed.push_back(listed);
  }
  std::vector<std::string> still;
  for (const std::string& listed : scheduler.list()) {
    if (is_own_task(listed)) still.push_back(listed);
  }
  if (!still.empty()) throw SchedulerError("still on the scheduler after removing: " + joined(still));
  return removed;
}

bool record_schedule(Engine& engine, const std::optional<std::vector<std::string>>& names, std::string_view system,
                     TimePoint now, const SealNow& seal_now) {
  auto config = read_config(engine);
  if (!config) refuse("the engine folder is not set up");
  // The new version is built from the fields just read, so sealing it after an unsealed edit would
  // carry that edit into the sealed copy. The comparison has to come before any change.
  if (!memory::read_with_sealed_copy(engine, CONFIG, STATE_FILE_MAX).equal) {
    refuse("engine.json does not match its sealed copy, so the schedule was not recorded in it");
  }
  nlohmann::ordered_json fields = config->fields;
  auto old = fields.find("schedule");
  bool had = old != fields.end();
  std::string note;
  if (!names) {
    if (!had) return false;
    fields.erase("schedule");
    note = "the scheduled jobs taken off";
  } else {
    std::vector<std::string> sorted = *names;
    // JSON arrays compare element by element in order, so sorting is what makes the comparison
    // below work: tick, verify, pin becomes pin, tick, verify and equals a record of the same
    // jobs.
    std::sort(sorted.begin(), sorted.end());
    if (had && old->is_object()) {
      auto jobs = old->find("jobs");
      auto was = old->find("system");
      // The time is left out of the comparison. Recording the same jobs and system again therefore
      // writes nothing, and the record keeps its first time.
      if (jobs != old->end() && *jobs == nlohmann::ordered_json(sorted) && was != old->end() &&
          *was == std::string(system)) {
        return false;
      }
    }
    nlohmann::ordered_json record;
    record["jobs"] = sorted;
    record["system"] = std::string(system);
    record["time"] = utc_seconds_text(now);
    // The record is replaced whole, while the other fields of engine.json are carried over from
    // the copy.
    fields["schedule"] = record;
    note = "the scheduled jobs recorded";
  }
  seal_now(engine, CONFIG, dump_json(fields, INDENTED_RAW) + "\n", "setup", {{"note", note}});
  return true;
}

void add_job(Engine& engine, Scheduler& scheduler, const std::string& name, TimePoint now, const SealNow& seal_now) {
  // The existing record and the name are both checked before the scheduler is touched.
  // recorded_jobs also returns an empty list for a file it cannot read, so that case is refused
  // here too.
  std::vector<std::string> recorded = recorded_jobs(engine);
  if (recorded.empty()) refuse("no scheduled jobs are recorded for this engine folder; run setup again");
  const Job* job = find_job(name);
  if (!job) refuse("no job named " + name + "; the jobs are tick, verify, pin");
  scheduler.create(job->name, job->schedule, job->args);
  if (!holds(scheduler.list(), name)) throw SchedulerError("created but not listed afterwards: " + name);
  // The system's name is carried over from the present record, since record_schedule writes a
  // complete new one.
  std::string system;
  try {
    auto config = read_config(engine);
    if (config) {
      auto schedule = config->fields.find("schedule");
      if (schedule != config->fields.end() && schedule->is_object()) {
        auto was = schedule->find("system");
        if (was != schedule->end() && was->is_string()) system = was->get<std::string>();
      }
    }
  } catch (...) {
    caught_expected();
    // The record was read a moment ago; a file changed since is judged by record_schedule.
  }
  // Adding a job that is already recorded must not list it twice. Its place at the end does not
  // matter, as record_schedule sorts the names.
  if (!holds(recorded, name)) recorded.push_back(name);
  record_schedule(engine, recorded, system, now, seal_now);
}

std::vector<std::string> arm(Engine& engine, Scheduler& scheduler, TimePoint now, const SealNow& seal_now) {
  // This must come first: it throws when a job is not listed afterwards, and then neither the mark
  // nor the record claims that the jobs are scheduled.
  std::vector<std::string> names = schedule_all(scheduler);
  mark_scheduled(engine, true, now);
  record_schedule(engine, names, scheduler.system(), now, seal_now);
  return names;
}

}  // namespace desktop::jobs
