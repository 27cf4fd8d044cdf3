/*
 * Checks schedules and job names before they are used. The Schedule constructor refuses wrong
 * values, so code that holds a Schedule can rely on exactly one of minutes and daily_at being set
 * and in range.
 */
#include "desktop/pelorin_desktop/system_scheduler/schedule.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop {

namespace {

bool two_digits(std::string_view part) {
  return part.size() == 2 && part[0] >= '0' && part[0] <= '9' && part[1] >= '0' && part[1] <= '9';
}

// Both parts must be two digits, so "7:30" fails on its hour and "12:30:00" on "30:00", what
// follows the first colon. "23:59" passes and "24:00" does not.
bool is_clock_time(std::string_view at) {
  auto colon = at.find(':');
  if (colon == std::string_view::npos) return false;
  auto hour = at.substr(0, colon);
  auto minute = at.substr(colon + 1);
  if (!two_digits(hour) || !two_digits(minute)) return false;
  return (hour[0] - '0') * 10 + (hour[1] - '0') <= 23 && (minute[0] - '0') * 10 + (minute[1] - '0') <= 59;
}

}  // namespace

Schedule::Schedule(std::optional<long long> minutes, std::optional<std::string> daily_at)
    : minutes_(minutes), daily_at_(std::move(daily_at)) {
  // Equal means both were given or neither was.
  if (minutes_.has_value() == daily_at_.has_value()) {
    refuse("a schedule is every N minutes or daily at a time, exactly one");
  }
  // The top, 1439, is one minute short of a day; a full day is what daily_at is for.
  if (minutes_ && (*minutes_ < 1 || *minutes_ > 1439)) {
    refuse("minutes must be a whole number from 1 to 1439, not " + std::to_string(*minutes_));
  }
  if (daily_at_ && !is_clock_time(*daily_at_)) refuse("daily_at must be HH:MM, not " + python_repr(*daily_at_));
}

long long Schedule::interval_seconds() const { return minutes_ ? *minutes_ * 60 : 86400; }

bool is_job_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Returns the caller's own string, not a copy, so the result lasts only as long as the argument.
const std::string& checked_job_name(const std::string& name) {
  if (!is_job_name(name)) refuse("a job name is letters, digits and underscores, not " + python_repr(name));
  return name;
}

}  // namespace desktop
