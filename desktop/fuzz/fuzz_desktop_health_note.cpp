// Any bytes as jobs/health.json: the reader gives first sightings or none, never raises; what
// it reads, written in the note's form and read again, is the same sightings, and that form
// writes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/lifecycle/health.h"
#include "desktop/pelorin_desktop/text/times.h"

using namespace desktop::lifecycle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto seen = parse_health_note(bytes);
  if (!seen) return 0;
  std::map<std::string, std::string> texts;
  for (const auto& [key, at] : *seen) texts[key] = desktop::utc_seconds_text(at);
  const std::string written = health_note_text(texts);
  const auto again = parse_health_note(written);
  if (!again || *again != *seen) std::abort();
  std::map<std::string, std::string> texts_again;
  for (const auto& [key, at] : *again) texts_again[key] = desktop::utc_seconds_text(at);
  if (health_note_text(texts_again) != written) std::abort();
  return 0;
}
