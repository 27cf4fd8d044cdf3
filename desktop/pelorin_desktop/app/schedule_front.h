#pragma once
// The schedule front (--schedule, --unschedule [--leave-engine-folder]): the jobs put on this
// system's scheduler or taken off, then, on a set-up engine folder and unless told to leave it,
// the scheduled mark and the sealed schedule record written or taken out to match.
#include <filesystem>
#include <optional>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

namespace desktop {

struct ScheduleFront {
  // The scheduler; nullptr: this system's.
  Scheduler* scheduler = nullptr;
  // The engine folder; none: it could not be found, and nothing is marked.
  Engine* engine = nullptr;
  const Clock* clock = nullptr;
  // The record's seal; empty: the program's own live write.
  jobs::SealNow seal{};
};

// The schedule record's seal as the program makes it: the live write of engine.json, sealed.
jobs::SealNow program_seal();

// remove takes the jobs off; mark false (only when taking off) writes nothing in the engine
// folder. The exit code: 2 when the scheduler refused, else 0.
int run_schedule(bool remove, bool mark, const ScheduleFront& front = {});

}  // namespace desktop
