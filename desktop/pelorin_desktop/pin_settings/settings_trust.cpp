/*
 * Decides whether a file in the engine folder may be acted on, by comparing its live bytes with
 * its sealed copy and then asking who wrote its newest sealed row. sealed_by_person gives the
 * verdict for a path, and settings_trusted turns the verdict on the pin settings into a sentence.
 */
#include "desktop/pelorin_desktop/pin_settings/settings_trust.h"

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::pins {

SealedTrust sealed_by_person(Engine& engine, std::string_view rel) {
  std::string live;
  std::string sealed;
  std::string why;
  if (read_plain(engine, engine.root() / rel, STATE_FILE_MAX, live, why) != PlainRead::read ||
      read_plain(engine, sealed_copy(engine, std::string(rel)), STATE_FILE_MAX, sealed, why) != PlainRead::read)
    return SealedTrust::unreadable;
  if (live != sealed) return SealedTrust::changed;
  try {
    const LedgerRows rows = sealed_rows(engine);
    const LedgerRow* newest = rows ? newest_row_on(*rows, std::string(rel)) : nullptr;
    // Equal bytes are not enough: after another writer seals the file both copies match as well,
    // and only the row tells them apart.
    if (newest == nullptr || newest->by() != BY_PERSON) return SealedTrust::not_yours;
  } catch (...) {
    // A ledger that fails to read proves no writer, so the answer falls on the refusing side.
    caught_expected();
    return SealedTrust::not_yours;
  }
  return SealedTrust::trusted;
}

std::optional<std::string> settings_trusted(Engine& engine) {
  switch (sealed_by_person(engine, PINNING_FILE)) {
    case SealedTrust::trusted:
      return std::nullopt;
    case SealedTrust::unreadable:
      return std::string(SETTINGS_UNREADABLE);
    case SealedTrust::changed:
      return std::string(SETTINGS_CHANGED);
    case SealedTrust::not_yours:
      break;
  }
  return std::string(SETTINGS_NOT_YOURS);
}

}  // namespace desktop::pins
