/*
 * Turns the bytes of one ledger line into either a row or an unreadable line: the fixed form is
 * tried first, and a line it does not take goes to the general reader.
 */
#include "seal/ledger/ledger_line.h"

#include <utility>

namespace seal {
namespace {

// A line the fast reader did not take: the general reader decides what it is.
LedgerLine read_general(std::string_view line) {
  LedgerLine out;
  LineRead general = parse_line_body(line);
  if (general.unreadable)
    out.unreadable = std::move(general.unreadable);
  else
    out.row = RowValue::of(general.row, general.fixed);
  return out;
}

// Takes off every CR and LF at the end, not just one pair; a line made of nothing else comes out
// empty.
std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

LedgerLine LedgerLine::of(std::string_view line) {
  line = without_line_end(line);
  if (std::optional<RowValue> fixed = RowValue::read_fixed(line)) {
    LedgerLine out;
    out.row = std::move(fixed);
    return out;
  }
  return read_general(line);
}

LedgerLine LedgerLine::of(std::string&& line) {
  line.resize(without_line_end(line).size());
  if (std::optional<RowValue> fixed = RowValue::take_fixed(line)) {
    LedgerLine out;
    out.row = std::move(fixed);
    return out;
  }
  // The line is read again here, so take_fixed must leave it intact whenever it returns none.
  return read_general(line);
}

}  // namespace seal
