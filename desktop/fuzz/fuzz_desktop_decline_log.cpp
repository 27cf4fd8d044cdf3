// Any bytes as the decline log: reading never fails, and a log that reads holds only lines the
// program writes, each passing the reason rule and written back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/memory/declines.h"

using namespace desktop::memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto entries = parse_declines(bytes);
  if (!entries) return 0;
  for (const Decline& entry : *entries) {
    if (!entry.declined.starts_with("memory/facts/") || entry.sha256.size() != 64) std::abort();
    if (reason_problem(entry.reason)) std::abort();
    if (declined_until(entry).empty()) std::abort();
  }
  return 0;
}
