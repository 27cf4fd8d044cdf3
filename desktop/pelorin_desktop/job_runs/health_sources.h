#pragma once
// The health section's sources as the program has them: the heartbeat journal's newest entry,
// the backup's standing, and whether this computer's scheduler starts the jobs at all (only
// where a real backend is built).
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/job_runs/heartbeat.h"
#include "desktop/pelorin_desktop/lifecycle/health.h"

namespace desktop::runs {

// The newest heartbeat entry as the health section reads it: a journal that cannot be read is
// its failure, never "no entry".
lifecycle::HeartbeatEntry heartbeat_entry(Engine& engine);

lifecycle::HealthSources program_health_sources();

}  // namespace desktop::runs
