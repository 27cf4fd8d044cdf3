#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/sealing/changed_files.h"
#include "desktop/pelorin_desktop/sealing/plain_read.h"
#include "desktop/pelorin_desktop/sealing/sealed_rows.h"

namespace desktop::pins {

std::optional<std::string> settings_trusted(Engine& engine) {
  std::string live;
  std::string sealed;
  std::string why;
  if (read_plain(engine.root() / PINNING_FILE, STATE_FILE_MAX, live, why) != PlainRead::read ||
      read_plain(sealed_copy(engine, PINNING_FILE), STATE_FILE_MAX, sealed, why) != PlainRead::read)
    return std::string(SETTINGS_UNREADABLE);
  if (live != sealed) return std::string(SETTINGS_CHANGED);
  try {
    const LedgerRows rows = sealed_rows(engine);
    const LedgerRow* newest = rows ? newest_row_on(*rows, PINNING_FILE) : nullptr;
    if (newest == nullptr || newest->by() != BY_PERSON) return std::string(SETTINGS_NOT_YOURS);
  } catch (...) {
    caught_expected();
    return std::string(SETTINGS_NOT_YOURS);
  }
  return std::nullopt;
}

}  // namespace desktop::pins
