// Any bytes as tour.json: the reader gives a state or refuses with a sentence naming the file,
// never anything else; a state it gives, written in the file's form, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/tour/tour_state.h"

using namespace desktop::tour;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TourState state;
  try {
    state = parse_state(bytes);
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused || !std::string_view(e.what()).starts_with("tour.json")) std::abort();
    return 0;
  }
  if (state.step < 1 || state.step > STEPS) std::abort();
  const std::string written = state_bytes(state.step, state.finished, state.extras);
  const TourState again = parse_state(written);
  if (again.step != state.step || again.finished != state.finished || again.extras != state.extras) std::abort();
  if (state_bytes(again.step, again.finished, again.extras) != written) std::abort();
  return 0;
}
