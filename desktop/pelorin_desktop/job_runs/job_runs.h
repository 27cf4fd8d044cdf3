#pragma once
// The job command's runs: one of the runners (heartbeat, verify, pin) on a set-up engine folder,
// its status file written after it. A folder that is not set up gets no status file.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/job_runs/heartbeat.h"
#include "desktop/pelorin_desktop/job_runs/job_answer.h"
#include "desktop/pelorin_desktop/job_runs/nightly_verify.h"
#include "desktop/pelorin_desktop/job_runs/weekly_pin.h"

namespace desktop::runs {

// In this order. The tick runs through the lifecycle command, not here.
inline constexpr std::array<std::string_view, 3> RUNNERS = {"heartbeat", "verify", "pin"};

// The weekly pin's one run: the automatic pin's decision, and its pin or its question to the
// running program.
JobAnswer pin(Engine& engine, TimePoint now, const auto_pin::WeeklyInputs& inputs = {});

struct RunSeams {
  HeartbeatArgs heartbeat{};
  VerifyArgs verify{};
  // What the weekly pin is handed from the program's entry.
  auto_pin::WeeklyInputs weekly{};
  // The pin's run; empty: pin above.
  std::function<JobAnswer(Engine&, TimePoint)> pin{};
};

// Runs the job named on the engine folder (none: it could not be found) and writes its status
// file; the exit code and "{name}: exit {code}, {line}", or the line saying why it could not run.
struct JobRun {
  int code = 0;
  std::string line;
};
JobRun run_job(std::string_view name, Engine* engine, TimePoint now, const RunSeams& seams = {});

}  // namespace desktop::runs
