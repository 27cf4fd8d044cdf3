// seal head: the store's contract head in its canonical bytes, with no line ending.
#include "seal/cli/command.h"
#include "seal/evidence/store_head.h"

namespace seal::cli {

extern const Command HEAD_COMMAND = {
    "head",
    "print the contract head of the store",
    [] { return ArgShape{}; },
    [](Context& ctx) {
      ctx.out.raw(canonical_bytes(store_head(*ctx.store)));
      return 0;
    },
};

}  // namespace seal::cli
