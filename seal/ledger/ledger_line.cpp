#include "seal/ledger/ledger_line.h"

#include <utility>

namespace seal {

LedgerLine LedgerLine::of(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  LedgerLine out;
  if (std::optional<RowValue> fixed = RowValue::read_fixed(line)) {
    out.row = std::move(fixed);
    return out;
  }
  LineRead general = parse_line_body(line);
  if (general.unreadable)
    out.unreadable = std::move(general.unreadable);
  else
    out.row = RowValue::of(general.row, general.fixed);
  return out;
}

}  // namespace seal
