// seal pause REASON: turns sealing off.
#include "seal/cli/command.h"

namespace seal::cli {

// Passes REASON to the store's pause and prints the chain of the row it returns, which marks where
// sealing stopped.
extern const Command PAUSE_COMMAND = {
    "pause",
    "turn sealing off, with a reason",
    [] {
      return ArgShape{{{"REASON", Positional::one, "why sealing is paused"}}, {}};
    },
    [](Context& ctx) {
      Row row = ctx.store->pause(*ctx.args.get("REASON"));
      ctx.out.line("paused at chain " + row["chain"].get<std::string>());
      return 0;
    },
};

}  // namespace seal::cli
