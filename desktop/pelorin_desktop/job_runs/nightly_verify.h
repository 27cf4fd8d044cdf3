#pragma once
// The nightly full verify: the sealed store against its saved head and the seal's own verify,
// the engine folder judged as the running program's light would judge it (after a bounded wait
// for its watcher to seal what it has pending), then the backup and the restore drill. Never
// grey; green only when all of it passed; what cannot be checked never passes. It seals
// nothing.
#include <filesystem>
#include <functional>
#include <optional>

#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/job_runs/job_answer.h"
#include "desktop/pelorin_desktop/job_runs/shared_record.h"
#include "desktop/pelorin_desktop/lifecycle/sealed_append.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::runs {

// The longest wait for changes being sealed, and its step.
inline constexpr double SETTLE_SECONDS = 90.0;
inline constexpr double SETTLE_STEP_SECONDS = 5.0;

struct VerifyArgs {
  // The running program and its shared record; empty: the lock and the held note.
  RunningProgramSource running{};
  // The clock of the settle wait's deadline and of the moment after it; nullptr: the system's.
  const Clock* clock = nullptr;
  // The pause between looks; empty: a real sleep.
  lifecycle::Sleep sleep{};
  // What the backup and the restore drill add; empty: the backup seam's.
  std::function<backup::StatusProblems(Engine&, TimePoint)> backup{};
};

// now is the job's start; none: the time after the settle wait.
JobAnswer verify(Engine& engine, std::optional<TimePoint> now, const VerifyArgs& args = {});

// The folder check alone: the engine folder's verdict as the running program's light would give
// it. Raises StoreBusy when the store stays busy past the deadline.
Status folder_check(Engine& engine, std::optional<TimePoint> now, const VerifyArgs& args = {});

}  // namespace desktop::runs
