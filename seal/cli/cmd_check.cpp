// seal check PATH: the one-note check.
#include "seal/cli/command.h"
#include "seal/cli/report.h"
#include "seal/verify/note_checks.h"

namespace seal::cli {

// Runs the one-note check of PATH on the context's store and passes the findings to report, whose
// return value becomes the exit code.
extern const Command CHECK_COMMAND = {
    "check",
    "check one note: the chain under it, then its file",
    [] {
      return ArgShape{{{"PATH", Positional::one, "the note's path inside the notes folder"}}, {}};
    },
    [](Context& ctx) { return report(ctx.out, check(*ctx.store, *ctx.args.get("PATH"))); },
};

}  // namespace seal::cli
