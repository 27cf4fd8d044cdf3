/*
 * Keeps the small mark file that tells since when the jobs have been on the scheduler.
 * mark_scheduled writes or removes it, and scheduled_since reads it back for late_jobs, which
 * measures from it when a job has no status yet.
 */
#include "desktop/pelorin_desktop/jobs/schedule_mark.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::jobs {

void mark_scheduled(Engine& engine, bool on, TimePoint now) {
  if (on) {
    nlohmann::ordered_json mark;
    mark["v"] = 1;
    mark["time"] = utc_seconds_text(now);
    write_jobs_file(engine, SCHEDULED_MARK, dump_json(mark, ORDERED_LINE_RAW) + "\n");
    return;
  }
  std::error_code ec;
  // Removing a mark that is not there sets no error, so switching off twice is fine.
  std::filesystem::remove(jobs_dir(engine) / SCHEDULED_MARK, ec);
  if (ec) system_failure(std::string("could not remove jobs/") + SCHEDULED_MARK + ": " + ec.message());
}

// Gives none when there is no mark, the marked moment when it can be read, and now when the file
// is there but unusable. That last answer makes the waiting time zero, so a damaged mark does not
// by itself make a job late.
std::optional<TimePoint> scheduled_since(Engine& engine, TimePoint now) {
  std::filesystem::path path = jobs_dir(engine) / SCHEDULED_MARK;
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return std::nullopt;
  try {
    std::string bytes;
    std::string why;
    if (read_plain(engine, path, STATE_FILE_MAX, bytes, why) != PlainRead::read) return now;
    nlohmann::json mark = strict_json(bytes);
    if (!mark.is_object() || !mark.contains("time") || !mark["time"].is_string()) return now;
    auto at = parse_utc_seconds(mark["time"].get<std::string>());
    return at ? *at : now;
  } catch (...) {
    caught_expected();
    return now;
  }
}

}  // namespace desktop::jobs
