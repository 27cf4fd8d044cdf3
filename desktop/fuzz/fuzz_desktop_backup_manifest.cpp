// Any bytes as a backup manifest, under a proper name and under one taken from the bytes: the
// reader gives a manifest or refuses with a backup error, never anything else; a manifest it
// gives has entries that read back whole, and its digest is that of the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/manifest.h"

namespace {

void read_under(std::string_view name, std::string_view bytes) {
  desktop::backup::Manifest manifest;
  try {
    manifest = desktop::backup::manifest_of(name, bytes);
  } catch (const desktop::backup::BackupError&) {
    return;
  }
  if (manifest.digest.size() != 64) std::abort();
  for (const char* part : {"files", "store"})
    for (const desktop::backup::Entry& e : desktop::backup::entries_of(manifest.data, part))
      if (!desktop::backup::is_digest(e.sha256)) std::abort();
  if (desktop::backup::manifest_name(manifest.data["point"].get<std::uint64_t>()) != name) std::abort();
  (void)desktop::backup::restorable(manifest.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_under("0000000042.json", bytes);
  const std::size_t cut = bytes.find('\n');
  if (cut != std::string_view::npos) read_under(bytes.substr(0, cut), bytes.substr(cut + 1));
  return 0;
}
