#pragma once
// A job's status file jobs/{name}.json: what its last run did, written after every run and read
// failing closed.
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::jobs {

struct JobStatus {
  std::string job;
  int exit = 0;
  std::string result;
  std::string line;
  // As written, and as a moment.
  std::string time_text;
  TimePoint time;
};

// The status file is not there.
class StatusNotFound : public Error {
 public:
  explicit StatusNotFound(const std::string& sentence) : Error(ErrorKind::system, sentence) {}
};

std::filesystem::path status_path(Engine& engine, std::string_view name);

// The file's bytes: v, job, exit, result, line (every character below 32 or equal to 127 as
// "?") and time in that order, ", " and ": ", non-ASCII raw, a line feed at the end.
std::string status_bytes(std::string_view name, int code, std::string_view result, std::string_view line,
                         TimePoint now);

// Writes jobs/{name}.json through the jobs folder's write rule; refuses a result that is not
// one of the result words and a name that is not a job name.
void write_status(Engine& engine, std::string_view name, int code, std::string_view result, std::string_view line,
                  TimePoint now);

// The file's fields, checked in order, each failure a refusal naming the file; StatusNotFound
// when it is not there.
JobStatus read_status(Engine& engine, std::string_view name);

// The same checks over bytes already read (file names the file in the sentences).
JobStatus parse_status(std::string_view bytes, std::string_view file, std::string_view name);

}  // namespace desktop::jobs
