#pragma once
// One ledger line as the store hands it out: the row it reads as, held as a value over its
// line, or, beside it, the line that does not read as a row. An unreadable line carries no
// row at all, so no field of it can be taken for a row's, and a real row that looks like an
// unreadable line's stand-in is judged as the row it is.
#include <optional>
#include <string_view>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_value.h"
#include "seal/ledger/unreadable_line.h"

namespace seal {

struct LedgerLine {
  std::optional<RowValue> row;               // the row as read; none for an unreadable line
  std::optional<UnreadableLine> unreadable;  // the line, when it is not a row

  bool readable() const { return !unreadable.has_value(); }
  // The row as found, read by the JSON library; null for an unreadable line. Only for the
  // sentences and outputs that print a row as JSON.
  Json json() const { return row ? row->json() : Json(nullptr); }

  // Reads one line (its CR and LF bytes at the end are taken off first): in one pass when it
  // is in the fixed form, else by the general reader.
  static LedgerLine of(std::string_view line);
  // The same, keeping the line's own bytes for the row rather than a copy of them.
  static LedgerLine of(std::string&& line);
};

// The line's row, none for an unreadable line: what a check of one row takes.
inline const RowValue* row_of(const LedgerLine& line) { return line.row ? &*line.row : nullptr; }

}  // namespace seal
