#pragma once
// The scheduled jobs that are late, as plain lines for the light: a job that has not run since
// it was put on the scheduler, or whose last run is too long ago, unreadable or dated ahead of
// the clock.
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop {

// A scheduled job that is late, by its plain name: "the status of {job} cannot be read", "the
// last run of {job} is dated ahead of this computer's clock", "{job} has not run since {when}"
// and "{job} has not run since it was scheduled at {when}".
inline constexpr std::string_view JOB_STATUS_START = "the status of ";
inline constexpr std::string_view JOB_STATUS_UNREADABLE = " cannot be read";
inline constexpr std::string_view JOB_AHEAD_START = "the last run of ";
inline constexpr std::string_view JOB_AHEAD_END = " is dated ahead of this computer's clock";
inline constexpr std::string_view JOB_NOT_RUN = " has not run since ";
inline constexpr std::string_view JOB_NOT_RUN_SCHEDULED = " has not run since it was scheduled at ";

namespace jobs {

// One line per late job, in the job table's order. Where this computer has no scheduler that
// starts the jobs (scheduler_built false), nothing is late: a job run by hand there is no
// promise that it runs again.
std::vector<std::string> late_jobs(Engine* engine, TimePoint now, bool scheduler_built,
                                   const ZoneOffset& zone = local_zone());

}  // namespace jobs
}  // namespace desktop
