#pragma once
// The scheduled jobs: their table, the old names an earlier release put on the scheduler, the
// words for people, the exit codes and the result words.
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/system_scheduler/schedule.h"

namespace desktop::jobs {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_RED = 1;
inline constexpr int EXIT_COULD_NOT = 2;
inline constexpr int EXIT_AMBER = 3;

// In this order. "grey" is never written any more; it is still read and counts as not passing.
inline constexpr std::array<std::string_view, 5> RESULTS = {"ok", "amber", "red", "grey", "failed"};
bool is_result(std::string_view word);

// A status or heartbeat dated further ahead of the clock than this is not believed.
inline constexpr std::chrono::minutes FUTURE_MARGIN{5};

struct Job {
  std::string name;
  Schedule schedule;
  std::string about;
  // The words the scheduled task starts the program with.
  std::vector<std::string> args;
  // A job a computer set up by an earlier release may not have on its scheduler.
  bool added_later = false;

  long long interval_seconds() const { return schedule.interval_seconds(); }
};

// tick, verify, pin.
const std::vector<Job>& JOBS();
// Tasks an earlier release put on the scheduler: taken off whenever the jobs are put on.
inline constexpr std::array<std::string_view, 2> OLD_JOBS = {"heartbeat", "backup"};
// The job of that name, or none.
const Job* find_job(std::string_view name);

// The words for people: "Pelorin's scheduled check-in" and the others; none for a name it
// does not know.
std::optional<std::string_view> job_words(std::string_view name);

}  // namespace desktop::jobs
