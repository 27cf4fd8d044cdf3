/*
 * Checks the job names recorded in engine.json's fields against those the scheduler lists, and
 * words a mismatch as one sentence. engine_status turns that sentence into an amber, and asks for
 * it only after its own checks found nothing red or amber.
 */
#include "desktop/pelorin_desktop/verdict/schedule_problem.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_table.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop {

std::optional<std::string> schedule_problem(const nlohmann::ordered_json& saved, const ListedJobs& listed) {
  const std::string start = std::string(LOCAL_OK) + "; ";
  // Stays null for an empty list too, which would otherwise have nothing missing and pass as good.
  const nlohmann::ordered_json* jobs = nullptr;
  if (saved.is_object()) {
    const auto record = saved.find("schedule");
    if (record != saved.end() && record->is_object()) {
      const auto found = record->find("jobs");
      if (found != record->end() && found->is_array() && !found->empty()) jobs = &*found;
    }
  }
  if (jobs == nullptr) {
    return start + std::string(JOBS_NOT_RECORDED) + " on this computer's scheduler, so run setup again";
  }
  std::vector<std::string> on;
  try {
    on = listed();
  } catch (...) {
    const std::exception& e = caught_expected();
    const std::string message = e.what();
    // An exception without a message is named by its type, so the reason does not break off after
    // the colon.
    return start + std::string(SCHEDULER_UNREADABLE) + (message.empty() ? kind_name(typeid(e)) : message);
  }
  std::string missing;
  for (const auto& job : *jobs) {
    // A recorded name that is not text is named as it stands: it cannot be on the scheduler.
    const std::string name = job.is_string() ? job.get<std::string>() : job.dump();
    // Only recorded names count: with a and b recorded and b and c listed, a is reported and c
    // ignored.
    if (std::find(on.begin(), on.end(), name) != on.end()) continue;
    const auto words = jobs::job_words(name);
    if (!missing.empty()) missing += ", ";
    missing += words ? std::string(*words) : name;
  }
  if (missing.empty()) return std::nullopt;
  return start + std::string(JOBS_MISSING) + missing + "; run setup again";
}

ScheduleProblem asking_scheduler(ListedJobs listed) {
  // The returned function owns the listing, as it outlives this call.
  return [listed = std::move(listed)](const nlohmann::ordered_json& saved) { return schedule_problem(saved, listed); };
}

}  // namespace desktop
