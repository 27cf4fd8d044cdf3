// Any bytes as backup.json, read as on Windows and elsewhere: the reader gives settings or a
// refusal, never anything else; settings it gives, written in the program's form, read back the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/core/error.h"

namespace {

void read_as(std::string_view bytes, desktop::System system) {
  // An engine of a folder that is not there: the reader looks only at the bytes it is handed.
  static desktop::Engine engine("/nonexistent-pelorin-engine");
  desktop::backup::Settings settings;
  try {
    settings = desktop::backup::settings_of(engine, bytes, system);
  } catch (const desktop::Error& e) {
    if (e.kind() != desktop::ErrorKind::refused) std::abort();
    return;
  }
  if (settings.limit_bytes < 1 || settings.keep_newest < 1) std::abort();
  const desktop::backup::Settings again =
      desktop::backup::settings_of(engine, desktop::backup::settings_bytes(settings), system);
  if (!(again == settings)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_as(bytes, desktop::System::windows);
  read_as(bytes, desktop::System::other);
  return 0;
}
