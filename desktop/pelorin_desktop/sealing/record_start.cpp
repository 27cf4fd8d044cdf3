#include "desktop/pelorin_desktop/sealing/record_start.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

namespace desktop {

nlohmann::json record_start(const std::filesystem::path& root, LedgerAccess& ledger) {
  ledger.mend_tail();
  return record_start(root, ledger.head().size());
}

nlohmann::json record_start(const std::filesystem::path& root, std::int64_t rows_now) {
  if (rows_now > 0) return nlohmann::json::object();
  if (const std::optional<seal::Head> saved = read_head(root)) refuse(rows_deleted_sentence(saved->size()));
  return first_row_fields(read_folder_evidence(root), setup_state());
}

bool record_empty(const std::filesystem::path& root) {
  try {
    if (read_head(root)) return false;
  } catch (const Error&) {
    return false;  // a head that cannot be read counts as a head
  }
  return whole_rows(root, 1) == 0;
}

std::optional<std::string> unheaded_first_seal(const std::filesystem::path& root) {
  try {
    if (read_head(root)) return std::nullopt;
    const std::optional<PendingMarker> marker = read_pending(root);
    if (!marker || marker->rows != 0 || marker->kind) return std::nullopt;
    if (whole_rows(root, 2) != 1) return std::nullopt;
    return marker->path;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> wipe_seen(const std::filesystem::path& root) {
  if (!record_empty(root) && !unheaded_first_seal(root)) return std::nullopt;
  const FolderEvidence folder = read_folder_evidence(root);
  if (folder.log.problem) return folder.log.problem;
  if (const std::optional<std::string> evidence = evidence_of(folder)) return *evidence + std::string(GO_ON);
  return std::nullopt;
}

}  // namespace desktop
