/*
 * Runs one named job and turns its outcome into an exit code and one line. An unknown name, no
 * engine or a folder not set up ends the run with code 2 before any status is written. Past those
 * checks, the job's answer, or the standard exception it raised, goes to the status file before
 * the line is returned.
 */
#include "desktop/pelorin_desktop/job_runs/job_runs.h"

#include <algorithm>
#include <system_error>
#include <typeinfo>

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace fs = std::filesystem;

namespace desktop::runs {
namespace {

std::string exit_line(std::string_view name, const JobAnswer& answer) {
  std::string line(name);
  line.append(": exit ").append(std::to_string(answer.code)).append(", ").append(one_line(answer.line));
  return line;
}

// Why the folder is not set up, or none when it is.
std::optional<std::string> not_set_up(Engine& engine) {
  std::error_code ec;
  // The error code keeps this from raising: a folder that cannot be looked at counts as not set
  // up.
  if (!fs::is_directory(engine.root(), ec)) return "the engine folder is not set up";
  try {
    if (!read_config(engine)) return "the engine folder is not set up";
  } catch (...) {
    const std::exception& e = caught_expected();
    const std::string why = e.what();
    // An exception without a message is named by its type, so the line still gives a reason.
    return why.empty() ? kind_name(typeid(e)) : why;
  }
  return std::nullopt;
}

}  // namespace

JobAnswer pin(Engine& engine, TimePoint now, const auto_pin::WeeklyInputs& inputs) {
  const auto_pin::WeeklyPin weekly = auto_pin::run_weekly(engine, now, inputs);
  return {weekly.code, weekly.result, weekly.line};
}

JobRun run_job(std::string_view name, Engine* engine, TimePoint now, const RunSeams& seams) {
  const std::string job(name);
  if (std::find(RUNNERS.begin(), RUNNERS.end(), name) == RUNNERS.end()) {
    return {2, "no job named '" + one_line(job) + "'; the jobs are heartbeat, verify, pin"};
  }
  if (!engine) return {2, job + ": could not find the engine folder"};
  if (const auto why = not_set_up(*engine)) return {2, job + ": " + one_line(*why) + "; nothing written"};
  JobAnswer answer;
  try {
    // The last branch takes whatever is left, which is the pin because the name was found in
    // RUNNERS; a runner added there needs its own branch here, or it would run the pin.
    if (name == "heartbeat") {
      answer = heartbeat(*engine, now, seams.heartbeat);
    } else if (name == "verify") {
      answer = verify(*engine, now, seams.verify);
    } else {
      answer = seams.pin ? seams.pin(*engine, now) : pin(*engine, now, seams.weekly);
    }
  } catch (const std::exception& e) {
    // The job's top: any failure, a bug too, is written as the job's failure.
    answer = {2, "failed", kind_name(typeid(e)) + ": " + e.what()};
  }
  try {
    jobs::write_status(*engine, job, answer.code, answer.result, answer.line, now);
  } catch (...) {
    const std::exception& e = caught_expected();
    // A lost status file turns even a job that ended with 0 into code 2, while the line still
    // shows the job's own "exit 0".
    return {2, exit_line(name, answer) + "; and its status file could not be written: " + one_line(e.what())};
  }
  return {answer.code, exit_line(name, answer)};
}

}  // namespace desktop::runs
