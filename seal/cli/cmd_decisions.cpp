// seal decisions verify: the walk of the gate's decision log and, with --against-ledger, its
// comparison with the tips the ledger sealed.
#include "seal/cli/command.h"
#include "seal/cli/report.h"
#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/gate/decision_log.h"

namespace seal::cli {
namespace {

// Walks the decision log first and, when asked, compares it with the ledger. Both steps feed one
// problem list, so a single report call at the end prints everything and gives the exit code. The
// handler opens its own StoreCore from ctx.root, and only for the comparison; it does not use
// ctx.store.
int run_decisions(Context& ctx) {
  const Args& a = ctx.args;
  const std::filesystem::path folder = *a.get("--decisions");
  auto [problems, rows] = verify_log(folder);
  if (a.has("--against-ledger")) {
    if (!ctx.root_on_line || ctx.root.empty())
      throw Refused("--against-ledger needs --root DIR on the command line; it never reads SEAL_ROOT");
    std::error_code ec;
    // With the error_code overload a path that cannot be examined gives false instead of throwing,
    // so it gets the same refusal as a missing folder.
    if (!std::filesystem::is_directory(ctx.root, ec)) throw Refused("there is no store at " + ctx.root.string());
    StoreCore store(ctx.root);
    Problems more = against_ledger(folder, store);
    // Appended after the log's own problems, so those of the walk are reported first.
    problems.insert(problems.end(), more.begin(), more.end());
  }
  ctx.out.line("decisions: " + plural(rows, "row"));
  return report(ctx.out, problems);
}

}  // namespace

extern const Command DECISIONS_COMMAND = {
    "decisions verify",
    "walk the gate's decision log",
    [] {
      return ArgShape{
          {},
          {{"--decisions", "DIR", true, false, "the folder of the decision log"},
           {"--against-ledger", "", false, false, "compare the log with the tips the ledger sealed"},
           {"--root", "DIR", false, false, "the store folder; needed on the line, SEAL_ROOT is never read"}}};
    },
    run_decisions,
    false,
};

}  // namespace seal::cli
