// Any bytes as jobs/lifecycle.json: the reader gives a note with v 1 and an events object, never
// raises; the note written and read again is the same note, and writes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/lifecycle/lifecycle_note.h"

using namespace desktop::lifecycle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const nlohmann::json state = parse_state(bytes);
  if (!state.is_object() || state.at("v") != 1 || !state.at("events").is_object()) std::abort();
  const std::string written = state_text(state);
  const nlohmann::json again = parse_state(written);
  if (state_text(again) != written) std::abort();
  return 0;
}
