// Every row of the ledger as it stands, read without the lock: a line being written may show
// as a last line without its line ending.
#include "seal/ledger/ledger_lines.h"
#include "seal/store/store.h"

namespace seal {

std::pair<std::vector<LedgerLine>, std::set<std::int64_t>> StoreCore::read_rows() {
  std::pair<std::vector<LedgerLine>, std::set<std::int64_t>> out;
  std::vector<LedgerLine>& rows = out.first;
  std::set<std::int64_t>& odd = out.second;
  // An unreadable line counts as in the fixed form: it is reported as unreadable, not as odd.
  for_each_line(ledger_, [&](std::int64_t, std::string_view line, bool ended) {
    LedgerLine read = LedgerLine::of(line);
    if (!ended || (!line.empty() && line.back() == '\r') || (read.row && !read.row->fixed()))
      odd.insert(static_cast<std::int64_t>(rows.size()));
    rows.push_back(std::move(read));
    return true;
  });
  return out;
}

std::vector<LedgerLine> StoreCore::rows() { return read_rows().first; }

}  // namespace seal
