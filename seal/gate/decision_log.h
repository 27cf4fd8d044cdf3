#pragma once
// The gate's decision log: "decisions.jsonl" in a folder only the caller names, one chained
// row per answer, appended under "decisions.lock" and synced before the answer is given. Its
// tip (row count, byte length, last chain) is sealed in the store as a note, so a log cut
// back later shows when it is compared with the ledger.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seal/core/problem.h"
#include "seal/core/refused.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_value.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/unique_fd.h"

namespace seal {

class StoreCore;

inline constexpr const char* LOG_FILE = "decisions.jsonl";
inline constexpr const char* DECISIONS_LOCK_FILE = "decisions.lock";
inline constexpr const char* TIP_FOLDER = "_decisions";
inline constexpr const char* ALLOW = "ALLOW";
inline constexpr const char* REFUSE = "REFUSE";
inline constexpr const char* RULE = "rule";
inline constexpr const char* PERSON = "person";
inline constexpr const char* DEADLINE = "deadline";
inline constexpr const char* UNUSABLE = "unusable";
inline constexpr std::size_t ACTION_MAX = 1000;
inline constexpr double DECISIONS_LOCK_SECONDS = 5.0;

// A decision row that did not reach the log; what() says why.
class NotWritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The action's name as a row carries it: white space runs joined by one space, trimmed,
// lower case. None gives the empty text; Refused for a name empty once trimmed or too long.
std::string normal_action(const std::optional<std::string>& name);

// The decisions folder when it may be written; Refused with the first rule it breaks.
std::filesystem::path usable_folder(const std::optional<std::filesystem::path>& decisions,
                                    const std::optional<std::filesystem::path>& store_root,
                                    const std::optional<std::filesystem::path>& pins,
                                    const std::optional<std::filesystem::path>& receipts);

// The chain of a ledger's last row and the ledger's length, read from its end: 32 zeros
// and 0 for a missing or empty ledger, "unreadable" for a link, something not a plain file,
// or a last line that is not a row. Other failures of the system are thrown.
struct LedgerTip {
  std::string chain;
  std::int64_t bytes = 0;
  bool operator==(const LedgerTip&) const = default;
};
LedgerTip ledger_tip(const std::filesystem::path& ledger);

// The fields an append is given: everything but ts, seq, nonce, prev and chain.
struct Appended {
  Row row;
  std::int64_t offset = 0;  // where the row starts in the log
};
Appended append_at(const std::filesystem::path& folder, const Json& fields, const Clock& clock = {});
Row append(const std::filesystem::path& folder, const Json& fields, const Clock& clock = {});

// The row that starts at offset, when it is whole, in the fixed text form, its chain holds
// and it follows the row before it; else none. Never throws.
std::optional<Row> row_at(const std::filesystem::path& log, std::int64_t offset);

// The log opened to be read from its first byte; no descriptor when there is none. Refused
// for a missing folder, a link at the log's name or anything but a plain file there.
UniqueFd open_log(const std::filesystem::path& folder);
// Every byte of the log; empty when there is none. Refused as open_log is.
std::string read_log(const std::filesystem::path& folder);

// The walk of the log: its problems and its number of rows.
std::pair<Problems, std::int64_t> verify_log(const std::filesystem::path& folder);

// The log's tip as it is sealed: {bytes, chain, seq}.
struct DecisionTip {
  std::int64_t bytes = 0;
  std::string chain = GENESIS;
  std::int64_t seq = 0;
  bool operator==(const DecisionTip&) const = default;
};
DecisionTip tip_of_log(const std::filesystem::path& folder);
// "_decisions/tip-<seq in 12 digits>.json".
std::string tip_path(std::int64_t seq);
// The tip's bytes as the note holds them.
std::string tip_bytes(const DecisionTip& tip);

// Seals the log's tip in the store as a note written by the runner: the new row, or none
// when nothing was written, and the line that says what happened. Refused as the sentences say.
std::pair<std::optional<Row>, std::string> seal_tip(StoreCore& store, const std::filesystem::path& folder);

// For every note path under "_decisions/", the (ledger row index, row) that sealed it, in
// ledger order.
std::vector<std::pair<std::string, std::vector<std::pair<std::int64_t, RowValue>>>> sealed_tips(StoreCore& store);

// The log compared with the tips the ledger sealed.
Problems against_ledger(const std::filesystem::path& folder, StoreCore& store);

namespace detail {
// The last line of the open file of that size (with its own line ending), none for size 0;
// Refused "a last line longer than 1048576 bytes".
std::optional<std::string> last_line(int fd, std::int64_t size);
// The store text form of a decision row, its chain holding, read from a line without its
// ending; none for anything else.
std::optional<Row> fixed_row(std::string_view line);
}  // namespace detail

}  // namespace seal
