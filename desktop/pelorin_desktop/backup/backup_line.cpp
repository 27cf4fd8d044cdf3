/*
 * Turns the backup note and the current time into words. Both public functions first pass last_ok
 * through believed_ok, so a success dated too far ahead counts as none. line then weighs that
 * success against the last failure and against its age, while last_text only describes it. An
 * expected exception in either ends in the wording for no backup at all.
 */
#include "desktop/pelorin_desktop/backup/backup_line.h"

#include <chrono>
#include <optional>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop::backup {
namespace {

using std::chrono::duration_cast;
using std::chrono::hours;
using std::chrono::minutes;

// The object test comes first, so a note of another shape gives no time, as does a member that is
// missing or not text.
std::optional<TimePoint> time_in(const nlohmann::json& state, const char* key) {
  if (!state.is_object()) return std::nullopt;
  const auto found = state.find(key);
  if (found == state.end() || !found->is_string()) return std::nullopt;
  return read_ts(found->get_ref<const std::string&>());
}

// The last good backup, unless it is dated further ahead of the clock than clocks drift.
std::optional<TimePoint> believed_ok(const nlohmann::json& state, TimePoint now) {
  const std::optional<TimePoint> ok = time_in(state, "last_ok");
  if (!ok || *ok > now + AHEAD_ALLOWED) return std::nullopt;
  return ok;
}

// The clock time alone, as "2:10 AM".
std::string clock_time(TimePoint at, const ZoneOffset& zone) { return when_text(at, at, zone); }

}  // namespace

std::pair<std::string, std::string> line(const nlohmann::json& state, TimePoint now, const ZoneOffset& zone) {
  try {
    const std::optional<TimePoint> ok = believed_ok(state, now);
    const std::optional<TimePoint> failed = time_in(state, "last_failed");
    // A failure wins a tie and also wins when no success is believed. With last_ok at 2:00 and
    // last_failed at 2:10 the line is failed; once last_ok moves to 3:00 the old failure no longer
    // counts.
    if (failed && (!ok || *failed >= *ok))
      return {std::string(LINE_FAILED), "Backup failed at " + clock_time(*failed, zone) + ", see why"};
    if (!ok) return {std::string(LINE_NEVER), "Not backed up yet"};
    const auto age = now - *ok;
    // Exactly 24 hours is already stale. The cast drops the remainder, so 30 hours 50 minutes
    // reads "No backup in 30 hours".
    if (age >= hours(24))
      return {std::string(LINE_STALE), "No backup in " + std::to_string(duration_cast<hours>(age).count()) + " hours"};
    std::string ago;
    // The age can be negative, because believed_ok lets last_ok run ahead of now by up to
    // AHEAD_ALLOWED; such a backup reads "just now".
    if (age < minutes(1)) {
      ago = "just now";
    } else if (age < hours(1)) {
      ago = std::to_string(duration_cast<minutes>(age).count()) + " min ago";
    } else {
      // Whole hours only: an age of 1 hour 59 minutes gives h = 1 and the singular wording.
      const auto h = duration_cast<hours>(age).count();
      ago = std::to_string(h) + (h == 1 ? " hour ago" : " hours ago");
    }
    return {std::string(LINE_OK), "Backed up " + ago + ", all good"};
  } catch (...) {
    caught_expected();
    return {std::string(LINE_NEVER), "Not backed up yet"};
  }
}

std::string last_text(const nlohmann::json& state, TimePoint now, const ZoneOffset& zone) {
  try {
    const std::optional<TimePoint> ok = believed_ok(state, now);
    if (!ok) return "No backup has been made yet.";
    // The clock-time words give the bare time exactly when the moment falls on today's date.
    const std::string clock = when_text(*ok, now, zone);
    const std::string day = clock == clock_time(*ok, zone) ? "today at " + clock : clock;
    return "Last backup: " + day + ", " + ago_text(*ok, now) + ".";
  } catch (...) {
    caught_expected();
    return "No backup has been made yet.";
  }
}

}  // namespace desktop::backup
