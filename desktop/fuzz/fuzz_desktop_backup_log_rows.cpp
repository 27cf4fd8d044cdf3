// Any bytes as the record's rows, read for the backup: which manifests they vouch for and when
// the last backup was made. Neither ever fails, and every row found vouching is one the newest
// backup date can be taken from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/backup/backup_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const desktop::LedgerRows rows = desktop::ledger_rows(bytes);
  const auto chained = desktop::backup::chained_rows(*rows);
  const auto last = desktop::backup::last_backed_up_of(*rows);
  if (chained.empty() != !last) std::abort();
  return 0;
}
