// Finding the newest heartbeat or resume row from the ledger's end.

#include <cerrno>
#include <system_error>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/ledger/timestamp.h"
#include "seal/platform/link_safety.h"
#include "seal/store/store.h"

namespace seal {

std::optional<std::string> last_beat_of(int fd) {
  constexpr std::int64_t BLOCK = 65536;
  std::int64_t end = static_cast<std::int64_t>(status_of(fd).size);
  std::string carry;  // the start of a line cut by the block boundary, read with the block before
  auto counts = [](std::string_view line) -> std::optional<std::string> {
    if (line.find("heartbeat") == std::string_view::npos && line.find("resume") == std::string_view::npos)
      return std::nullopt;
    const std::optional<RowValue> row = read_row_at_any_depth(line);
    if (!row || (row->kind() != RowKind::heartbeat && row->kind() != RowKind::resume) || !row->view().ts_moment())
      return std::nullopt;
    return std::string((*row)[Field::ts].inner());
  };
  while (end > 0) {
    std::int64_t start = std::max<std::int64_t>(0, end - BLOCK);
    std::string block = read_exactly(fd, start, static_cast<std::size_t>(end - start));
    block += carry;
    // Lines wholly inside what was read, from the last to the first; the piece before the
    // first LF may be cut and is carried into the next read.
    std::size_t stop = block.size();
    while (true) {
      std::size_t lf = stop == 0 ? std::string::npos : block.rfind('\n', stop - 1);
      if (lf == std::string::npos) break;
      if (auto ts = counts(std::string_view(block).substr(lf + 1, stop - lf - 1))) return ts;
      stop = lf;
    }
    carry = block.substr(0, stop);
    end = start;
  }
  if (!carry.empty()) return counts(carry);
  return std::nullopt;
}

}  // namespace seal
