// Any bytes as MISTAKES.md: reading never fails; every entry read has an id of "M" and digits
// and only the five fields; every problem names MISTAKES.md.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/memory/mistakes_log.h"

using namespace desktop::memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const MistakesRead read = parse_mistakes(bytes);
  for (const Mistake& entry : read.entries) {
    if (entry.id.size() < 2 || entry.id[0] != 'M') std::abort();
    for (std::size_t i = 1; i < entry.id.size(); ++i) {
      if (entry.id[i] < '0' || entry.id[i] > '9') std::abort();
    }
    if (entry.fields.size() > MISTAKE_FIELDS.size()) std::abort();
  }
  for (const std::string& problem : read.problems) {
    if (!problem.starts_with("MISTAKES.md: entry M")) std::abort();
  }
  if (read.problems.size() > read.entries.size()) std::abort();
  return 0;
}
