#pragma once
// The engine store's ledger rows, read once per state of the ledger's bytes: the guard and
// the status read them every few seconds, and reading every row each time grew with the
// history. A row is the seal library's view of its line in the ledger's bytes, kept beside the
// rows: reading the ledger builds no JSON tree and allocates nothing per row. The fields every
// walk over the rows asks for are found as the line is read; any other field is looked up in
// the line when asked for.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "seal/public/row_lines.h"

namespace desktop {

// The fields found as each line is read.
enum class RowField : std::uint8_t { path, by, kind, ts, sha256, removes, finished };
inline constexpr std::size_t ROW_FIELDS = 7;

// One line of sealed/ledger.jsonl, as the seal library's row view reads it. A line that is not
// a JSON object is still a row, one that is not readable, as it has always been: its text is
// kept, and json() gives the placeholder object {"_unreadable": its text}. Strings read exactly
// as the JSON reader reads them (escapes decoded); of a name given twice in one row the last
// one counts, as the reader keeps it. Valid only while the rows it came from are held.
class LedgerRow {
 public:
  explicit LedgerRow(const seal::RowLine& line) : line_(line) {}

  // The line is a JSON object.
  bool is_object() const { return line_.is_object(); }
  // An object that is not a placeholder: it has no "_unreadable" field.
  bool readable() const { return line_.is_object() && !line_.has(PLACEHOLDER_KEY); }
  // The line as it stands in the ledger, without its line feed.
  std::string_view line() const { return line_.line(); }

  // The field's text; none when the row is not an object, the field is missing or its value is
  // not a string.
  std::optional<std::string_view> text(RowField field) const { return line_.text(static_cast<std::size_t>(field)); }
  std::optional<std::string_view> path() const { return text(RowField::path); }
  // Whether the path is text that starts with prefix: its first bytes, kept in the row, turn
  // most rows away without a look at their line.
  bool path_starts_with(std::string_view prefix) const {
    return line_.text_starts_with(static_cast<std::size_t>(RowField::path), prefix);
  }
  std::optional<std::string_view> by() const { return text(RowField::by); }
  std::optional<std::string_view> kind() const { return text(RowField::kind); }
  std::optional<std::string_view> ts() const { return text(RowField::ts); }
  std::optional<std::string_view> sha256() const { return text(RowField::sha256); }
  // Whether the field is there, whatever its value.
  bool has(RowField field) const { return line_.has(static_cast<std::size_t>(field)); }

  // Any field, looked up in the line when asked for (for the rare rows a caller picked out).
  bool has(std::string_view key) const { return line_.has(key); }
  std::optional<std::string> text(std::string_view key) const { return line_.text(key); }
  std::optional<bool> boolean(std::string_view key) const { return line_.boolean(key); }
  // The whole row as the JSON reader gives it, or the placeholder of a line that is no row.
  nlohmann::json json() const;

 private:
  friend class RowReader;
  // The placeholder's key "_unreadable" is asked of every line after the fields.
  static constexpr std::size_t PLACEHOLDER_KEY = ROW_FIELDS;
  seal::RowLine line_;
};

using LedgerRows = std::shared_ptr<const std::vector<LedgerRow>>;

// Every row of sealed/ledger.jsonl, oldest first; none when the ledger is not a file.
// The rows are shared and never changed. Reused while the ledger's bytes are exactly those
// read last (every byte compared); a ledger that only grew keeps the rows already read and
// reads the new lines alone. Threads that ask at once take turns, so a ledger is read in
// full once and the others compare it.
LedgerRows sealed_rows(Engine& engine);

// The rows of the ledger's bytes a caller has just read itself (under the store's lock, say),
// kept as sealed_rows keeps them: the next sealed_rows that finds the same bytes reads no row
// again.
LedgerRows sealed_rows_read(Engine& engine, std::string bytes);

struct RowCache;

// While one stands on a thread, sealed_rows of its engine on that thread gives the rows it was
// made with, without looking at the ledger again: for one verdict judged over one reading of
// the ledger, by a caller that has just found the ledger holding exactly those rows' bytes.
// Never across a wait.
class PinnedRows {
 public:
  PinnedRows(Engine& engine, LedgerRows rows);
  ~PinnedRows();
  PinnedRows(const PinnedRows&) = delete;
  PinnedRows& operator=(const PinnedRows&) = delete;

 private:
  friend LedgerRows pinned_rows(Engine& engine);
  RowCache& cache_;
  LedgerRows rows_;
  const PinnedRows* outer_;
};

// The rows pinned for the engine on this thread, or none when no pin for it stands.
LedgerRows pinned_rows(Engine& engine);

// How many of the rows are whole lines, ending in a line feed: all but a last line cut off.
std::int64_t whole_lines(const std::vector<LedgerRow>& rows);

// The bytes the rows were read from, every line with its line feed: valid while the rows are
// held.
std::string_view bytes_of(const std::vector<LedgerRow>& rows);

// The ledger's bytes as sealed_rows reads them; empty when the ledger is not a file. Raises
// when it cannot be read.
std::string ledger_bytes(Engine& engine);

// The rows of ledger bytes, read as sealed_rows reads them (tests, and callers holding bytes).
LedgerRows ledger_rows(std::string bytes);

// The newest row naming rel, or none; valid while rows are held.
const LedgerRow* newest_row_on(const std::vector<LedgerRow>& rows, std::string_view rel);

// Whether the line is one the JSON reader reads as an object (for checking the reader).
bool reads_as_object(std::string_view line);

// How many times the engine's ledger was read whole, and how many of its lines were read in
// all, for tests that must show a read was reused.
std::uint64_t ledger_parses(Engine& engine);
std::uint64_t ledger_lines_read(Engine& engine);

}  // namespace desktop
