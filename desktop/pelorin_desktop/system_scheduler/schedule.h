#pragma once
// When a job runs: every so many minutes, or daily at a local time, checked when made; and the
// rule for a job's name. Each wrong value is refused (desktop::Error, refused) with its sentence
// before anything reaches the system's scheduler.
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

class Schedule {
 public:
  // Exactly one of the two: minutes from 1 to 1439, or daily_at as "HH:MM".
  Schedule(std::optional<long long> minutes, std::optional<std::string> daily_at);
  static Schedule every(long long minutes) { return Schedule(minutes, std::nullopt); }
  static Schedule daily(std::string at) { return Schedule(std::nullopt, std::move(at)); }

  const std::optional<long long>& minutes() const { return minutes_; }
  const std::optional<std::string>& daily_at() const { return daily_at_; }
  // minutes × 60, or a day for a daily schedule.
  long long interval_seconds() const;

  bool operator==(const Schedule&) const = default;

 private:
  std::optional<long long> minutes_;
  std::optional<std::string> daily_at_;
};

// The name itself when it is a non-empty text of ASCII letters, digits and underscores;
// refused otherwise.
const std::string& checked_job_name(const std::string& name);
bool is_job_name(std::string_view name);

}  // namespace desktop
