// seal root: the store's tree head as one JSON line.
#include "seal/cli/command.h"

namespace seal::cli {

extern const Command ROOT_COMMAND = {
    "root",
    "print the store's tree head as one JSON line",
    [] { return ArgShape{}; },
    [](Context& ctx) {
      ctx.out.line(ascii_json(ctx.store->head()));
      return 0;
    },
};

}  // namespace seal::cli
