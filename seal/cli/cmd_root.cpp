// seal root: the store's tree head as one JSON line.
#include "seal/cli/command.h"

namespace seal::cli {

extern const Command ROOT_COMMAND = {
    "root",
    "print the store's tree head as one JSON line",
    [] { return ArgShape{}; },
    [](Context& ctx) {
      // The program reads the ledger once and ends: no digest of its bytes kept for later.
      ctx.store->keep_ledger_digest = false;
      ctx.out.line(ascii_json(ctx.store->head()));
      return 0;
    },
};

}  // namespace seal::cli
