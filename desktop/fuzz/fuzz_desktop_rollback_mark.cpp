// Any bytes as the mark of a rollback in flight: the reader gives a map (empty when the bytes
// are no map), never a failure, and the light's sentence for it always names an unfinished
// rollback.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/pelorin_desktop/backup/rollback_mark.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const nlohmann::json mark = desktop::backup::mark_of(bytes);
  if (!mark.is_object()) std::abort();
  if (desktop::backup::mark_sentence(mark).find("started and did not finish") == std::string::npos) std::abort();
  return 0;
}
