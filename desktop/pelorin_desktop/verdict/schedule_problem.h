#pragma once
// The scheduler's side of the engine folder's verdict: whether the jobs setup recorded in
// engine.json are still on this computer's scheduler. A scheduler that cannot be listed never
// fails the verdict; it is an amber of its own.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/verdict/engine_status.h"

namespace desktop {

// The job names on this computer's scheduler; raises when the scheduler cannot be read.
using ListedJobs = std::function<std::vector<std::string>()>;

// The scheduler's reasons, each after the start the caller gives.
inline constexpr std::string_view JOBS_NOT_RECORDED = "Pelorin's scheduled jobs are not recorded as set up";
inline constexpr std::string_view JOBS_MISSING = "missing from this computer's scheduler: ";
inline constexpr std::string_view SCHEDULER_UNREADABLE = "this computer's scheduler could not be read: ";

// The sentence for scheduled jobs that are not where setup put them, or none. saved is
// engine.json's fields.
std::optional<std::string> schedule_problem(const nlohmann::ordered_json& saved, const ListedJobs& listed);

// engine_status's schedule question over the listing given.
ScheduleProblem asking_scheduler(ListedJobs listed);

}  // namespace desktop
