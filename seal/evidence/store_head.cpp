#include "seal/evidence/store_head.h"

#include "seal/contract/ledger_head.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/store/store.h"

namespace seal {

Json store_head(Store& store) {
  std::int64_t n = 0;
  std::optional<Row> last;
  {
    auto hold = store.locked();
    // Every ledger line is one leaf of the store's tree, so n is the count of lines.
    for_each_line(store.ledger(), [&](std::int64_t i, std::string_view) {
      n = i + 1;
      return true;
    });
    if (n > 0) last = store.tip();
  }
  return head_after(n, last);
}

}  // namespace seal
