#pragma once
// One ledger line as the store hands it out: the row it reads as, or, beside it, the line
// that does not read as a row. An unreadable line carries no row at all (its row is null), so
// no field of it can be taken for a row's, and a real row that looks like an unreadable
// line's stand-in is judged as the row it is.
#include <optional>
#include <utility>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/unreadable_line.h"

namespace seal {

struct LedgerLine {
  Row row;                                   // the row as read; null for an unreadable line
  std::optional<UnreadableLine> unreadable;  // the line, when it is not a row

  bool readable() const { return !unreadable.has_value(); }

  // Takes what a read of one line gave, moving the row or the unreadable line out of it.
  static LedgerLine of(LineRead&& read) {
    LedgerLine out;
    if (read.unreadable)
      out.unreadable = std::move(read.unreadable);
    else
      out.row = std::move(read.row);
    return out;
  }
  static LedgerLine of(std::string_view line) { return of(parse_line_body(line)); }
};

// A copy of the line's row, none for an unreadable line: what a check of one row takes.
inline std::optional<Row> row_of(const LedgerLine& line) {
  return line.readable() ? std::optional<Row>(line.row) : std::nullopt;
}

}  // namespace seal
