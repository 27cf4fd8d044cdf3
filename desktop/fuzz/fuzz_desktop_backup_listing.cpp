// Any bytes as a backup folder's backup.json: read in its form or refused with a connect
// refusal, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/pelorin_desktop/agent_tools/connect_backups.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto listing = desktop::connect::read_backup_listing(bytes);
    for (const auto& file : listing["files"]) {
      if (!file["from"].is_string() || !file["was_there"].is_boolean()) std::abort();
    }
  } catch (const desktop::connect::ConnectError&) {
  }
  return 0;
}
