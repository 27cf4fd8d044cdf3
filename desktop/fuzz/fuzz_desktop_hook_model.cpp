// Any bytes as a session start's hook input: the model it names is none, or a UTF-8 text of at
// most 200 characters with no character below 32 and no white space at either end; never raises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/pelorin_desktop/lifecycle/wake_packet.h"
#include "desktop/pelorin_desktop/text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const auto model = desktop::lifecycle::model_from_hook(raw);
  if (!model) return 0;
  const auto points = desktop::decode_utf8(*model);
  if (!points || points->empty() || points->size() > 200) std::abort();
  for (const char32_t c : *points) {
    if (c < 32) std::abort();
  }
  if (desktop::is_text_space(points->front()) || desktop::is_text_space(points->back())) {
    // A cut name ends in "..." and cannot end in white space; an uncut one was stripped.
    std::abort();
  }
  return 0;
}
