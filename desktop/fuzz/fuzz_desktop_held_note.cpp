// Any bytes as jobs/held.json: the reader gives a record or none and never raises; a record it
// reads, written in the note's form, reads back as the same record, and that form writes back
// byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/instance/held_note.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto record = desktop::parse_held_note(bytes);
  if (!record) return 0;
  const std::string written = desktop::held_note_text(*record);
  if (written.empty() || written.back() != '\n') std::abort();
  const auto again = desktop::parse_held_note(written);
  if (!again || *again != *record) std::abort();
  if (desktop::held_note_text(*again) != written) std::abort();
  return 0;
}
