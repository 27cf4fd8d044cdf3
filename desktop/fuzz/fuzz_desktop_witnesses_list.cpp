// Any bytes as the list of witnesses for the check across witnesses: read as at least two
// witnesses, no two of one key or one place, or refused with a sentence, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/witnesses/listed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<desktop::witnesses::Listed> listed = desktop::witnesses::list_from_bytes(bytes, "list.json");
    if (listed.size() < 2) std::abort();
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].key_id.size() != 64 || listed[i].name.empty()) std::abort();
      for (std::size_t j = 0; j < i; ++j)
        if (listed[i].key_id == listed[j].key_id ||
            desktop::witnesses::place_of(listed[i].url) == desktop::witnesses::place_of(listed[j].url))
          std::abort();
    }
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused) std::abort();
  }
  return 0;
}
