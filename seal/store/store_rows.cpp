// Every row of the ledger as it stands, read without the lock: a line being written may show
// as a last line without its line ending.
#include <cerrno>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/platform/link_safety.h"
#include "seal/store/store.h"

namespace seal {

std::pair<std::vector<LedgerLine>, std::set<std::int64_t>> StoreCore::read_rows() {
  std::pair<std::vector<LedgerLine>, std::set<std::int64_t>> out;
  const UniqueFd fd = open_ledger_to_read(ledger_);
  if (!fd) return out;
  std::vector<LedgerLine>& rows = out.first;
  std::set<std::int64_t>& odd = out.second;
  std::string buffer;
  // An unreadable line counts as in the fixed form: it is reported as unreadable, not as odd.
  auto take = [&](std::string_view line, bool ended) {
    LedgerLine read = LedgerLine::of(line);
    if (!ended || (!line.empty() && line.back() == '\r') || (read.row && !read.row->fixed()))
      odd.insert(static_cast<std::int64_t>(rows.size()));
    rows.push_back(std::move(read));
  };
  while (true) {
    std::string piece = read_at_most(fd.get(), LEDGER_PIECE_BYTES);
    if (piece.empty()) break;
    buffer += piece;
    std::size_t from = 0;
    for (std::size_t lf; (lf = buffer.find('\n', from)) != std::string::npos; from = lf + 1)
      take(std::string_view(buffer).substr(from, lf - from), true);
    buffer.erase(0, from);
  }
  if (!buffer.empty()) take(buffer, false);
  return out;
}

std::vector<LedgerLine> StoreCore::rows() { return read_rows().first; }

}  // namespace seal
