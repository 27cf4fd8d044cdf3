// Any bytes as a backup's companion: none, or an object whose one-line text reads back as it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/door_connect/config_backups.h"
#include "desktop/pelorin_desktop/door_connect/config_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace dc = desktop::door_connect;
  const auto entry = dc::companion_from_text(text);
  if (!entry) return 0;
  if (!entry->is_object()) std::abort();
  const std::string line = dc::companion_text(*entry);
  if (line.find('\n') != std::string::npos) std::abort();
  const auto again = dc::companion_from_text(line);
  if (!again || !dc::same_value(*entry, *again)) std::abort();
  return 0;
}
