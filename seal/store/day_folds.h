#pragma once
// Day folds: one digest over every ledger row of one UTC day, chained fold to fold in
// `folds.jsonl`, so a day's rows cannot be changed later without the fold, the fold chain and
// every pin that named them disagreeing with the ledger.
//
// The digest of a day is the SHA-256 of the line "fold <day>" and then one line
// "<index> <chain>" per row of that day in ledger order, each ending in LF. `Days` keeps one
// running SHA-256 per day, so every fold of a ledger is known after one pass over its rows
// without keeping a row.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_line.h"

namespace seal {

// One line of folds.jsonl as read: its record, or none for a line (or a file) that does not
// read. Whether a line read is told by this, never by what the record's members are called, so
// a real line shaped like anything at all is judged as the record it is.
using FoldLine = std::optional<nlohmann::json>;

// The seven fields of a complete fold, in this order.
inline constexpr std::array<std::string_view, 7> FOLD_FIELDS = {"day",    "first", "last", "count",
                                                                "digest", "prev",  "chain"};

// True for text of four digits, "-", two digits, "-", two digits naming a real calendar date
// (year 0001 or later, month 01 to 12, a day the month has, leap years counted).
bool real_day(std::string_view text);
bool real_day(const nlohmann::json& value);

// The day of a row: the date part of its "ts" when that is a valid store timestamp
// (YYYY-MM-DDTHH:MM:SS.ffffffZ naming a real moment), else none. Rows without one, and
// unreadable lines, belong to no day but keep their index.
std::optional<std::string> day_of(const nlohmann::json& row);

// How a row's "chain" enters its day's digest: the text itself, empty text when the row has
// none, and for a value that is not text (which verify reports of the row anyway) its store
// text form, so the runner and every checker write it alike.
std::string chain_in_digest(const nlohmann::json& row);
// The same of a row held as a value.
std::optional<std::string> day_of(const RowValue& row);
std::string chain_in_digest(const RowValue& row);
// The day of a line's row; none for an unreadable line.
inline std::optional<std::string> day_of(const LedgerLine& line) { return line.row ? day_of(*line.row) : std::nullopt; }

// The five body fields of a day's fold.
struct FoldBody {
  std::string day;
  std::optional<std::int64_t> first;  // none for a day without rows
  std::optional<std::int64_t> last;
  std::int64_t count = 0;
  std::string digest;  // 64 lower-case hex

  bool operator==(const FoldBody&) const = default;
};

// One row as the digest sees it.
struct DayRow {
  std::int64_t index;
  std::string chain;
};

// The fold body of a day from its rows, already picked and in ledger order.
FoldBody body_of(std::string_view day, std::span<const DayRow> picked);
// The fold body of a day from the full list of rows (index = place in the list), picking the
// rows whose day it is.
FoldBody fold_body(std::span<const nlohmann::json> rows, std::string_view day);
// The same from the ledger's lines as the store hands them out; an unreadable line is in no day.
FoldBody fold_body(std::span<const LedgerLine> lines, std::string_view day);

// What the fold checks read of a day grouping; a grouping resumed from a checkpoint answers
// the same questions without the rows before it.
class DayGrouping {
 public:
  virtual ~DayGrouping() = default;
  // Rows fed for the day; 0 for a day never seen.
  virtual std::int64_t count(std::string_view day) const = 0;
  // Every day with at least one row, ascending.
  virtual std::vector<std::string> days() const = 0;
  // The day's fold body over every row fed; the empty day's body for a day without rows.
  virtual FoldBody body(std::string_view day) const = 0;
};

// The rows grouped by day, fed one at a time in ledger order.
class Days : public DayGrouping {
 public:
  Days() = default;
  Days(const Days& other);
  Days& operator=(const Days& other);

  static Days of(std::span<const nlohmann::json> rows);
  // The same over the ledger's lines as the store hands them out; an unreadable line has no day.
  static Days of(std::span<const LedgerLine> lines);

  // Feeds one row; a row with no day is passed over.
  void add(std::int64_t index, const nlohmann::json& row);
  void add(std::int64_t index, const RowValue& row);
  // Feeds a row whose day and chain the caller has already read.
  void add(std::int64_t index, std::string_view day, std::string_view chain);

  // An independent copy: feeding one never changes the other.
  Days copy() const { return *this; }

  std::int64_t count(std::string_view day) const override;
  std::vector<std::string> days() const override;
  FoldBody body(std::string_view day) const override;

  // The kept days record a checkpoint stores: {"open", "table"}. Every day but the newest
  // is [first, last, count, digest]; the newest is [first, last, count, null] and `open`
  // names it with the byte offset of its first row, which offset_of(index) gives (asked
  // only for that row).
  nlohmann::json keep(const std::function<std::int64_t(std::int64_t)>& offset_of) const;

 private:
  struct Day {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t count = 0;
    Sha256 running;
  };
  std::map<std::string, Day, std::less<>> days_;
  std::string last_day_;  // rows of one day mostly stand together: spare the map lookup
  Day* last_ = nullptr;
};

// --- the fold row ---

// The complete fold row: the body, prev, and its chain over everything else.
nlohmann::json fold_row(const FoldBody& body, std::string_view prev);
// The fold's chain, computed as a ledger row's: the first 32 hex characters of the SHA-256 of
// its "prev" text followed by the store text form of the fold without "chain". The record's
// "prev" must be text.
std::string fold_chain(const nlohmann::json& fold);
// The line the runner appends: the store text form of the fold row and one LF.
std::string fold_line(const nlohmann::json& fold);

}  // namespace seal
