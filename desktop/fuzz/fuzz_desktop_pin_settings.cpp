// Any bytes as pinning.json, read as on Windows and elsewhere: the reader gives settings, none
// or a refusal naming the file, never anything else; settings it gives pass their own checks
// again, and written in the file's form read back as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"

namespace {

void read_as(std::string_view bytes, desktop::System system) {
  // An engine of a folder that is not there: the reader looks only at the bytes it is handed.
  static desktop::Engine engine("/nonexistent-pelorin-engine");
  std::optional<desktop::pins::Settings> settings;
  try {
    settings = desktop::pins::settings_from_bytes(bytes, engine, system);
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused || std::string_view(e.what()).substr(0, 12) != "pinning.json")
      std::abort();
    return;
  }
  if (!settings) return;
  if (settings->witness_key_id.size() != 64) std::abort();
  if (settings->uses_service() == !settings->client.empty()) std::abort();
  const auto again = desktop::pins::settings_from_bytes(desktop::pins::settings_bytes(*settings), engine, system);
  if (!again || *again != *settings) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_as(bytes, desktop::System::windows);
  read_as(bytes, desktop::System::other);
  return 0;
}
