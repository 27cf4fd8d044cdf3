// Any bytes as a job's status file: the reader gives the fields or refuses with a sentence of
// the desktop's own family, never anything else; what it reads, written again, reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"
#include "desktop/pelorin_desktop/jobs/job_table.h"

using namespace desktop::jobs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  JobStatus status;
  try {
    status = parse_status(bytes, "verify.json", "verify");
  } catch (const desktop::Error&) {
    return 0;
  }
  if (status.job != "verify" || !is_result(status.result)) std::abort();
  const std::string again = status_bytes("verify", status.exit, status.result, status.line, status.time);
  const JobStatus read = parse_status(again, "verify.json", "verify");
  if (read.exit != status.exit || read.result != status.result || read.time != status.time) std::abort();
  return 0;
}
