#pragma once
// The backup log backups.jsonl: an ordinary sealed engine file, one canonical line per event,
// each sealed at once with a row whose fields vouch for a manifest (backup: its digest) and date
// the backup (backed_up_at). How old the backup is, and whether a manifest is trusted, comes
// only from those rows in the record, never from a file the seal leaves out.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::backup {

// Appends the event's canonical line to the live log as it stands under the store's lock (a
// line feed first when the file does not end in one) and seals the whole file as by's write,
// with the note and the row fields. Refused, writing nothing, as seal-now refuses.
void add_line(Engine& engine, const nlohmann::json& event, const std::string& by, const std::string& note,
              const nlohmann::json& row_fields);

// What a row of the record says of a backup: the manifest digest it vouches for, and when the
// backup was made (backed_up_at, else the row's own ts for rows from before that field, else
// none).
struct BackupRow {
  std::string digest;
  std::optional<TimePoint> at;
};
// The backup fields of a row: only a row by "backup" on backups.jsonl whose backup is text.
std::optional<BackupRow> backup_row(const LedgerRow& row);

// Every vouched manifest digest with the newest row naming it.
std::map<std::string, BackupRow> chained_rows(const std::vector<LedgerRow>& rows);
// The same over the engine's record; raises when the ledger cannot be read.
std::map<std::string, BackupRow> chained(Engine& engine);

// When the last good backup was made, by the newest backup row; the earliest time there is
// when that row carries no readable time (so it counts as very old); none without such a row.
std::optional<TimePoint> last_backed_up_of(const std::vector<LedgerRow>& rows);
std::optional<TimePoint> last_backed_up(Engine& engine);

}  // namespace desktop::backup
