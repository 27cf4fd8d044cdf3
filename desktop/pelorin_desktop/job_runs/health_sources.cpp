#include "desktop/pelorin_desktop/job_runs/health_sources.h"

#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

namespace desktop::runs {

lifecycle::HeartbeatEntry heartbeat_entry(Engine& engine) {
  lifecycle::HeartbeatEntry entry;
  try {
    if (const auto newest = newest_heartbeat(engine)) {
      entry.text = newest->text;
      entry.at = newest->at;
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    entry.failure = e.what();
  }
  return entry;
}

lifecycle::HealthSources program_health_sources() {
  lifecycle::HealthSources sources;
  sources.heartbeat = heartbeat_entry;
  sources.backup = [](Engine& engine, TimePoint now) {
    const nlohmann::json state = backup::standing(engine);
    const auto [kind, words] = backup::line(state, now);
    lifecycle::BackupLine line;
    line.kind = kind;
    line.line = words;
    return line;
  };
  // Only a scheduler that is built starts the jobs; elsewhere a job and the heartbeat count
  // once they have run.
  sources.scheduler_built = this_platform() == Platform::windows;
  return sources;
}

}  // namespace desktop::runs
