/*
 * Writes backup events to the sealed log and reads back from the ledger what its rows say of them.
 * add_line puts an event in the file and its fields in the row; backup_row is the one test of
 * whether a row counts as a backup. chained_rows walks the rows forwards and last_backed_up_of
 * walks them backwards, so both rely on the rows running from oldest to newest.
 */
#include "desktop/pelorin_desktop/backup/backup_log.h"

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {

void add_line(Engine& engine, const nlohmann::json& event, const std::string& by, const std::string& note,
              const nlohmann::json& row_fields) {
  const std::string line = canonical(event);
  const std::filesystem::path live = engine.root() / BACKUP_LOG;
  nlohmann::json extra = row_fields;
  // Set after the copy, so the note argument replaces any "note" member in row_fields.
  extra["note"] = note;
  seal_now_decided(
      engine, std::string(BACKUP_LOG),
      [&]() -> std::optional<std::string> {
        std::string bytes = seal::look(live) ? read_backup_file(live, TEXT_FILE_MAX) : std::string();
        // Without this line feed the new event would run on from an unfinished last line, and
        // neither could be read as a line of its own.
        if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
        return bytes + line;
      },
      by, extra);
}

std::optional<BackupRow> backup_row(const LedgerRow& row) {
  if (row.by() != BY_BACKUP || row.path() != BACKUP_LOG) return std::nullopt;
  std::optional<std::string> digest = row.text("backup");
  if (!digest) return std::nullopt;
  BackupRow out{std::move(*digest), std::nullopt};
  if (const std::optional<std::string> at = row.text("backed_up_at")) out.at = read_ts(*at);
  // The row's own ts is used when backed_up_at is absent and also when it is there but read_ts
  // gives no time for it.
  if (!out.at) {
    if (const std::optional<std::string_view> ts = row.ts()) out.at = read_ts(*ts);
  }
  return out;
}

std::map<std::string, BackupRow> chained_rows(const std::vector<LedgerRow>& rows) {
  std::map<std::string, BackupRow> out;
  for (const LedgerRow& row : rows) {
    if (!row.path_starts_with(BACKUP_LOG)) continue;
    // A later row replaces an earlier one with the same digest, which leaves the newest. The key
    // is copied from digest before the assignment moves the row, so the move does not spoil it.
    if (std::optional<BackupRow> found = backup_row(row)) out[found->digest] = std::move(*found);
  }
  return out;
}

std::map<std::string, BackupRow> chained(Engine& engine) {
  const LedgerRows rows = sealed_rows(engine);
  return rows ? chained_rows(*rows) : std::map<std::string, BackupRow>{};
}

std::optional<TimePoint> last_backed_up_of(const std::vector<LedgerRow>& rows) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (!it->path_starts_with(BACKUP_LOG)) continue;
    // The search ends at the newest backup row even if that row has no time; it does not go on to
    // an older row that has one.
    if (const std::optional<BackupRow> found = backup_row(*it)) return found->at ? *found->at : TimePoint::min();
  }
  return std::nullopt;
}

std::optional<TimePoint> last_backed_up(Engine& engine) {
  const LedgerRows rows = sealed_rows(engine);
  return rows ? last_backed_up_of(*rows) : std::nullopt;
}

}  // namespace desktop::backup
