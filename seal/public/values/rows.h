#pragma once
// Ledger rows as a caller reads them: each row a JSON object, read field by field, with the
// store folder's file names, the kind words and the few rules every reader of rows shares.
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace seal {

// One row, as a mapping of its fields. A line that is not a row reads as an object with the
// single key "_unreadable" holding its text.
using Row = nlohmann::json;

inline constexpr const char* LEDGER_FILE = "ledger.jsonl";
inline const std::string GENESIS(32, '0');
inline constexpr std::size_t MAX_ROW_BYTES = 1048576;

// The library's own version.
inline constexpr const char* LIBRARY_VERSION = "1.4.1";

// Row kinds. A write carries no "kind".
inline constexpr const char* KIND_WRITE = "write";
inline constexpr const char* KIND_CORRECTION = "correction";
inline constexpr const char* KIND_PAUSE = "pause";
inline constexpr const char* KIND_RESUME = "resume";
inline constexpr const char* KIND_HEARTBEAT = "heartbeat";
inline constexpr const char* KIND_ADOPTED = "adopted";
inline constexpr const char* KIND_SYNCED = "synced";
inline constexpr const char* KIND_REMOVED = "removed";
inline constexpr std::array<const char*, 8> KINDS = {KIND_WRITE,     KIND_CORRECTION, KIND_PAUSE,  KIND_RESUME,
                                                     KIND_HEARTBEAT, KIND_ADOPTED,    KIND_SYNCED, KIND_REMOVED};
inline constexpr std::array<const char*, 5> NOTE_KINDS = {KIND_WRITE, KIND_CORRECTION, KIND_ADOPTED, KIND_SYNCED,
                                                          KIND_REMOVED};
// The lock file older versions kept inside the store folder; taken when there, never made.
inline constexpr const char* LOCK_FILE = "ledger.lock";

// The kind word of a row: its "kind", or "write" when it has none.
std::string kind_of(const Row& row);
// A row of a note kind whose "path" is text.
bool is_note_row(const Row& row);
// First 32 hex characters of SHA-256(prev + text of the row without "chain"); refused when
// "prev" is missing or not text.
std::string chain_of(const Row& row);
// One ledger line (its CR and LF bytes at the end are stripped first) as its row, and
// whether its bytes are exactly the store's text form of that row.
std::pair<Row, bool> parse_line(std::string_view line);
// A row the witness runner wrote: a heartbeat, or a row whose "by" is "runner".
bool by_runner(const Row& row);
// {"rows": all, "runner": by the runner, "person": all the others, "backdated": rows whose
// "backdated" is true with a valid "claimed_ts" earlier than their valid "ts"}.
nlohmann::ordered_json row_counts(const std::vector<Row>& rows);

}  // namespace seal
