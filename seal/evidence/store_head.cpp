#include "seal/evidence/store_head.h"

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/ledger/row_value.h"
#include "seal/store/store.h"

namespace seal {
namespace {

// The head over a last row in the fixed form whose chain holds, from its bytes alone; none
// for any other row, which the JSON reading judges and words as it always has.
std::optional<Json> head_over_fixed_row(std::int64_t n, const std::string& line) {
  if (!read_fixed_row(line)) return std::nullopt;
  const RowValue row = RowValue::read(line);
  if (row.placeholder() || !row[Field::prev].is_text()) return std::nullopt;
  Sha256 hash;
  hash.update(row[Field::prev].text()).update(row.view().before_chain()).update(row.view().after_chain());
  const std::string digest = to_hex(hash.finish());
  if (!row[Field::chain].text_is(std::string_view(digest).substr(0, 32))) return std::nullopt;
  return make_head(n, digest);
}

}  // namespace

Json store_head(StoreCore& store) {
  std::int64_t n = 0;
  std::optional<std::string> line;
  {
    auto hold = store.locked();
    const UniqueFd fd = open_ledger_to_read(store.ledger());
    if (fd) {
      // Every ledger line is one leaf of the store's tree, so n is the count of lines.
      n = count_lines(fd.get());
      if (n > 0) line = tip_line_of(fd.get());
    }
  }
  if (n == 0) return head_after(0, std::nullopt);
  if (std::optional<Json> head = line ? head_over_fixed_row(n, *line) : std::nullopt) return std::move(*head);
  std::optional<Row> last;
  if (line) last = tip_row(*line);
  return head_after(n, last);
}

}  // namespace seal
