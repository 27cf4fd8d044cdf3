#pragma once
// The scheduled jobs that are late, as plain lines for the light: a job that has not run since
// it was put on the scheduler, or whose last run is too long ago, unreadable or dated ahead of
// the clock.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::jobs {

// One line per late job, in the job table's order. Where this computer has no scheduler that
// starts the jobs (scheduler_built false), nothing is late: a job run by hand there is no
// promise that it runs again.
std::vector<std::string> late_jobs(Engine* engine, TimePoint now, bool scheduler_built,
                                   const ZoneOffset& zone = local_zone());

}  // namespace desktop::jobs
