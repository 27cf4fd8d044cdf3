#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/pin_now/pin_send.h"
#include "desktop/pelorin_desktop/pin_settings/pin_errors.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_files.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/witness_switch/key_notes.h"

namespace desktop::pins {
namespace {

// A receipt for the name checks out under the witness key the client kept, when that key is
// the one the person entered; a failure of the file system while looking says yes.
bool receipt_kept_there(Engine& engine, const std::string& name, const std::string& witness_key_id) {
  WitnessKey key;
  try {
    key = witness_key(engine.root() / RECEIPTS_DIR);
  } catch (const PinError&) {
    return false;
  }
  if (key.key_id != witness_key_id) return false;
  try {
    return !checked_receipts(engine, key.public_key, key.key_id, name).good.empty();
  } catch (...) {
    caught_expected();
    return true;
  }
}

bool count_or_head_sealed(Engine& engine, const std::string& name) {
  try {
    return sealed_high(engine, name) > 0 || sealed_head(engine, name).has_value();
  } catch (...) {
    caught_expected();
    return true;
  }
}

// A row Pin now seals after a pin, or any read back: the record of a pin there.
bool pin_row_sealed(Engine& engine) {
  try {
    const LedgerRows rows = sealed_rows(engine);
    if (!rows) return false;
    const std::string verified = engine_note_path(VERIFIED_FILE);
    const std::string high = engine_note_path(HIGH_FILE);
    const std::string head = engine_note_path(KEPT_HEAD_FILE);
    for (const LedgerRow& row : *rows) {
      if (!row.readable()) return true;
      const std::optional<std::string_view> path = row.path();
      if (!path) continue;
      if (*path == verified) return true;
      if ((*path == high || *path == head) && row.by() == std::optional<std::string_view>("pin")) return true;
    }
    return false;
  } catch (...) {
    caught_expected();
    return true;
  }
}

}  // namespace

bool pinned_before(Engine& engine, const std::string& name, const std::string& witness_key_id, System system) {
  return receipt_kept_there(engine, name, witness_key_id) || count_or_head_sealed(engine, name) ||
         pin_row_sealed(engine) || another_key_made(engine, system);
}

}  // namespace desktop::pins
