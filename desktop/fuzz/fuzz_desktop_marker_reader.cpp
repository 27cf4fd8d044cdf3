// Any bytes as seal_pending.json: the reader gives a marker that writes back to bytes it reads
// the same, or one of its refusals in its order, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"

namespace {

bool known_sentence(const std::string& sentence) {
  if (sentence.starts_with("seal_pending.json is not readable JSON: ")) return true;
  if (sentence == "seal_pending.json: field v is not 1") return true;
  for (const char* key : {"path", "sha256", "by", "size", "rows"})
    if (sentence == std::string("seal_pending.json: field ") + key + " is missing or of the wrong kind") return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const desktop::PendingMarker marker = desktop::parse_pending(bytes);
    std::string again;
    try {
      again = desktop::pending_text(marker);
    } catch (const std::exception&) {
      return 0;  // text that is not UTF-8 cannot be written back as JSON
    }
    if (!(desktop::parse_pending(again) == marker)) std::abort();
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused || !known_sentence(e.what())) std::abort();
  }
  return 0;
}
