// Any bytes as the output of schtasks /Query /FO CSV /NH: the job names read from it are job
// names, sorted, each once, and never raise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/pelorin_desktop/system_scheduler/schedule.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view csv(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = desktop::listed_jobs(csv);
  if (!std::is_sorted(names.begin(), names.end())) std::abort();
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) std::abort();
  for (const std::string& name : names) {
    if (!desktop::is_job_name(name)) std::abort();
  }
  return 0;
}
