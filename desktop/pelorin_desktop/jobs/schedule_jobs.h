#pragma once
// Putting the jobs on the system's scheduler and taking them off, each confirmed by listing
// again, with the scheduled mark and the sealed schedule record in engine.json.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

namespace desktop::jobs {

// Writes data to the engine file rel and seals it by the writer word by, with the row's extra
// fields (here {"note": ...}): the program's live-write path. The caller holds the
// controller's lock.
using SealNow = std::function<void(Engine& engine, std::string_view rel, std::string_view data, std::string_view by,
                                   const nlohmann::json& extra)>;

// Each job created, then each old job the scheduler lists removed, then listed once more:
// a job missing is a SchedulerError "created but not listed afterwards: {names}". The job
// names, sorted.
std::vector<std::string> schedule_all(Scheduler& scheduler);

// Every job and old job the scheduler lists removed, in the listed order, then listed once
// more: any still there is a SchedulerError "still on the scheduler after removing: {names}".
// The names removed.
std::vector<std::string> unschedule_all(Scheduler& scheduler);

// Writes the schedule record for names (sorted), or takes it out when names is none, as a
// new sealed version of engine.json by "setup". Refused when the folder is not set up or
// engine.json differs from its sealed copy. False when nothing needed to change.
bool record_schedule(Engine& engine, const std::optional<std::vector<std::string>>& names, std::string_view system,
                     TimePoint now, const SealNow& seal_now);

// One more job put on and added to the record; the other tasks and the mark left as they are.
void add_job(Engine& engine, Scheduler& scheduler, const std::string& name, TimePoint now, const SealNow& seal_now);

// schedule_all, then the mark, then the record with the backend's name; the job names.
std::vector<std::string> arm(Engine& engine, Scheduler& scheduler, TimePoint now, const SealNow& seal_now);

}  // namespace desktop::jobs
