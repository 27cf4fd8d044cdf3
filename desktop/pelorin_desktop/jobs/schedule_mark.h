#pragma once
// The scheduled mark jobs/scheduled.json: since when the jobs are expected to run.
#include <filesystem>
#include <optional>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::jobs {

inline constexpr const char* SCHEDULED_MARK = "scheduled.json";

// Writes {"v": 1, "time": "{now}"} and a line feed, or removes the mark (a missing mark is
// no failure).
void mark_scheduled(Engine& engine, bool on, TimePoint now);

// The mark's time; none without a mark. A mark that cannot be read or parsed counts as
// scheduled at now: scheduled, never late yet.
std::optional<TimePoint> scheduled_since(Engine& engine, TimePoint now);

}  // namespace desktop::jobs
