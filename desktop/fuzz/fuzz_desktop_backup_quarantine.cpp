// Any bytes as a manifest set aside in quarantine/: the reader gives the copies it needs or
// none, never a failure, and every copy it names is a sha256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/pelorin_desktop/backup/manifest.h"
#include "desktop/pelorin_desktop/backup/quarantine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto needs = desktop::backup::quarantined_needs(bytes))
    for (const auto& sha : *needs)
      if (!desktop::backup::is_digest(sha)) std::abort();
  return 0;
}
