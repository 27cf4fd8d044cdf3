#pragma once
// The task definition a job is registered from, and the command line its task starts the
// program with. The definition turns off the scheduler's defaults of starting only on mains
// power and stopping on battery, runs a missed start as soon as it can, never starts a second
// run while one runs, and stops a run after ten minutes.
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/platform/quoted_command_line.h"
#include "desktop/pelorin_desktop/system_scheduler/schedule.h"

namespace desktop {

inline constexpr std::string_view TASK_PREFIX = "Pelorin ";
inline constexpr std::string_view START_DAY = "2026-01-01";
inline constexpr std::string_view RUN_LIMIT = "PT10M";
inline constexpr std::string_view TASK_NAMESPACE = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// The definition as text (UTF-8 here; its declaration names UTF-16, the encoding it is
// written in). program is the task's program words, at least one; job_args the job's own
// words, `--job {name}` when empty. An empty program is a SchedulerError.
std::string task_xml(const std::string& name, const std::vector<std::string>& program,
                     const std::vector<std::string>& job_args, const Schedule& schedule);

}  // namespace desktop
