/*
 * Builds, writes and strictly reads back the small JSON file that holds what a job's last run did.
 * Writing goes from write_status through status_bytes to the jobs folder's shared write rule.
 * Reading goes from read_status, which fetches the bytes, to parse_status, which checks each field
 * before a JobStatus is built. A missing file has its own exception type, so callers can tell a
 * job that has left no status from one whose status is damaged.
 */
#include "desktop/pelorin_desktop/jobs/job_status.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/jobs/job_table.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/system_scheduler/schedule.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::jobs {

namespace {

std::string file_name(std::string_view name) { return std::string(name) + ".json"; }

std::string one_line(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    // The cast matters where char is signed: bytes of 128 and above would be negative there, and
    // less than 32, so non-ASCII UTF-8 text would turn into question marks. A line feed between a
    // and b gives "a?b".
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return out;
}

}  // namespace

std::filesystem::path status_path(Engine& engine, std::string_view name) { return jobs_dir(engine) / file_name(name); }

std::string status_bytes(std::string_view name, int code, std::string_view result, std::string_view line,
                         TimePoint now) {
  if (!is_result(result)) {
    refuse("a job's result is one of ok, amber, red, grey, failed, not " + python_repr(result));
  }
  nlohmann::ordered_json status;
  status["v"] = 1;
  status["job"] = std::string(name);
  status["exit"] = code;
  status["result"] = std::string(result);
  status["line"] = one_line(line);
  status["time"] = utc_seconds_text(now);
  return dump_json(status, ORDERED_LINE_RAW) + "\n";
}

void write_status(Engine& engine, std::string_view name, int code, std::string_view result, std::string_view line,
                  TimePoint now) {
  // The name is checked before it becomes part of a file name. The bytes are also built before
  // write_jobs_file is entered, so a refused result leaves the previous status file untouched.
  checked_job_name(std::string(name));
  write_jobs_file(engine, file_name(name), status_bytes(name, code, result, line, now));
}

JobStatus parse_status(std::string_view bytes, std::string_view file, std::string_view name) {
  const std::string f(file);
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (const Error& e) {
    refuse(f + " is not readable JSON: " + e.what());
  }
  // The integer test is needed beside the comparison, since the JSON library holds 1.0 and 1 to be
  // equal.
  if (!value.is_object() || !value.contains("v") || !value["v"].is_number_integer() || value["v"] != 1) {
    refuse(f + ": field v is not 1");
  }
  // The name inside must match the job asked for, so a status file copied over another job's file
  // is refused.
  if (!value.contains("job") || !value["job"].is_string() || value["job"] != std::string(name)) {
    refuse(f + ": field job is not " + std::string(name));
  }
  // A missing field becomes a JSON null, which fails the integer test below. The range is checked
  // by stored kind, because a large unsigned value read as signed could wrap. Without the limit,
  // 4294967296 would be cut to 0 by the conversion to int and look like a passing exit code.
  const auto& exit = value.contains("exit") ? value["exit"] : nlohmann::json();
  if (!exit.is_number_integer() ||
      (exit.is_number_unsigned() && exit.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)) ||
      (!exit.is_number_unsigned() && (exit.get<std::int64_t>() < INT32_MIN || exit.get<std::int64_t>() > INT32_MAX))) {
    refuse(f + ": field exit is not a whole number");
  }
  if (!value.contains("result") || !value["result"].is_string() || !is_result(value["result"].get<std::string>())) {
    refuse(f + ": field result is not one of ok, amber, red, grey, failed");
  }
  if (!value.contains("line") || !value["line"].is_string()) refuse(f + ": field line is not text");
  std::optional<TimePoint> time;
  if (value.contains("time") && value["time"].is_string()) time = parse_utc_seconds(value["time"].get<std::string>());
  // The return below dereferences time, so it relies on refuse leaving by an exception.
  if (!time) refuse(f + ": field time is not a time like 2026-10-18T14:30:05Z");
  return {value["job"], exit.get<int>(), value["result"], value["line"], value["time"], *time};
}

JobStatus read_status(Engine& engine, std::string_view name) {
  std::filesystem::path path = status_path(engine, name);
  std::error_code ec;
  auto kind = std::filesystem::symlink_status(path, ec).type();
  if (kind == std::filesystem::file_type::not_found) throw StatusNotFound(file_name(name) + " was not found");
  std::string bytes;
  std::string why;
  if (read_plain(engine, path, STATE_FILE_MAX, bytes, why) != PlainRead::read)
    refuse(file_name(name) + " could not be read: " + why);
  return parse_status(bytes, file_name(name), name);
}

}  // namespace desktop::jobs
