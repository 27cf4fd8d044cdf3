/*
 * Decides what a new row must carry when it would be the record's first, and judges whether an
 * empty record looks wiped. A ledger without rows is not taken at its word: the saved head is
 * asked first, then the traces in the folder. wipe_seen looks at the folder only when record_empty
 * or unheaded_first_seal holds.
 */
#include "desktop/pelorin_desktop/sealing/record_start.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

namespace desktop {

nlohmann::json record_start(Engine& engine, LedgerAccess& ledger) {
  // Mending comes before the count, so the size is read from a ledger whose tail is already put
  // right.
  ledger.mend_tail();
  return record_start(engine, ledger.head().size());
}

nlohmann::json record_start(Engine& engine, std::int64_t rows_now) {
  if (rows_now > 0) return nlohmann::json::object();
  // A saved head beside zero rows means rows stood here once, so no new first row may cover that
  // up.
  if (const std::optional<seal::Head> saved = read_head(engine)) refuse(rows_deleted_sentence(saved->size()));
  return first_row_fields(read_folder_evidence(engine), setup_state(engine));
}

bool record_empty(Engine& engine) {
  try {
    if (read_head(engine)) return false;
  } catch (const Error&) {
    return false;  // a head that cannot be read counts as a head
  }
  return whole_rows(engine, 1) == 0;
}

std::optional<std::string> unheaded_first_seal(Engine& engine) {
  try {
    if (read_head(engine)) return std::nullopt;
    const std::optional<PendingMarker> marker = read_pending(engine);
    // Only a marker made at zero rows and without a kind can belong to a first seal.
    if (!marker || marker->rows != 0 || marker->kind) return std::nullopt;
    if (whole_rows(engine, 2) != 1) return std::nullopt;
    return marker->path;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> wipe_seen(Engine& engine) {
  if (!record_empty(engine) && !unheaded_first_seal(engine)) return std::nullopt;
  const FolderEvidence folder = read_folder_evidence(engine);
  // A log problem goes out as it is, without GO_ON.
  if (folder.log.problem) return folder.log.problem;
  if (const std::optional<std::string> evidence = evidence_of(folder)) return *evidence + std::string(GO_ON);
  return std::nullopt;
}

}  // namespace desktop
