#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/store/note_path.h"
#include "seal/store/store.h"
#include "seal/verify/note_ledger.h"

// A correction names the note's newest row, and only the verifier's reading of the ledger
// knows which row that is (a removed note, a synced one, rows after a pause). The store's
// other steps never need it, so the correction sits here, above the verifier, and the store
// below stays free of it.

namespace seal {

Row StoreCore::correct(std::string_view path, std::string_view text, std::string_view reason) {
  std::string clean = note_path(path);
  need_reason(reason, "a correction");
  auto hold = locked();
  return correct_locked(hold, clean, text, reason);
}

Row StoreCore::correct_locked(const Hold& hold, const std::string& path, std::string_view bytes,
                              std::string_view reason, std::optional<std::pair<std::int64_t, RowValue>> last) {
  if (!last) last = newest_note_row(path);
  if (!last) throw Refused(path + ": nothing to correct, the note has no row");
  const RowValue& newest = last->second;
  if (newest.kind() == RowKind::removed) {
    // Bringing a removed note back is a new name on disk, held to the name rules.
    name_usable(path);
    case_usable(path);
  }
  Json extra = {{"reason", std::string(reason)}, {"corrects", chain_or_null(newest)}};
  NewRow row = note_row(path, bytes, RowKind::correction, extra);
  fits(row);
  appendable(hold);
  put(hold, path, bytes);
  append(hold, row);
  return row.json();
}

std::optional<std::pair<std::int64_t, RowValue>> StoreCore::newest_note_row(const std::string& path) {
  const NoteLedger notes = read_note_ledger(*this);
  if (const auto* newest = notes.newest_of(path)) return *newest;
  return std::nullopt;
}

}  // namespace seal
