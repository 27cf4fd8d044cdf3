// seal resume [REASON]: turns sealing back on.
#include "seal/cli/command.h"

namespace seal::cli {

extern const Command RESUME_COMMAND = {
    "resume",
    "turn sealing back on",
    [] {
      return ArgShape{{{"REASON", Positional::optional, "why sealing is on again"}}, {}};
    },
    [](Context& ctx) {
      Row row = ctx.store->resume(ctx.args.get("REASON"));
      ctx.out.line("resumed at chain " + row["chain"].get<std::string>());
      return 0;
    },
};

}  // namespace seal::cli
