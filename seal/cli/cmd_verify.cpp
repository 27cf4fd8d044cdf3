// seal verify: the whole store's check, with the report of its windows and problems.
#include <stdexcept>

#include "seal/cli/command.h"
#include "seal/cli/report.h"
#include "seal/cli/verify_since_command.h"
#include "seal/cli/verify_witnessed.h"
#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/verify/removed_root.h"
#include "seal/verify/verify_request.h"

namespace seal::cli {
namespace {

// Settles the options first, then runs one of two checks: run_verify_since when --since names a
// checkpoint, else verify_answer over the whole store. The pins folder, completion options and
// thin line options are worked out before either starts. In the whole check the store's flags must
// be set before verify_answer, which does the reading they shape. Its outcome then feeds the
// printed lines and report, whose result is the exit code unless the completions return a clash.
int run_verify(Context& ctx) {
  const Args& a = ctx.args;
  const bool against = a.has("--against-pins");
  std::optional<double> max_age;
  // Both numbers are read before the store folder is looked at, so one that does not read is
  // refused even when the folder is gone.
  if (auto v = a.get("--max-pin-age")) max_age = decimal_number("--max-pin-age", *v);
  std::optional<std::int64_t> cadence;
  if (auto v = a.get("--cadence")) cadence = whole_number("--cadence", *v);
  if (max_age && !against) throw Refused("--max-pin-age needs --against-pins");
  std::error_code ec;
  // A missing store folder is a finding to report, not a usage error. The error_code form keeps a
  // failed lookup from throwing; it counts as no folder. As this comes before the range check,
  // --cadence 0 on a missing folder gets this report and not the refusal below.
  if (!std::filesystem::is_directory(ctx.root, ec)) return report(ctx.out, {*removed_root_problem(ctx.root)});
  switch (cadence_fault(cadence)) {
    case CadenceFault::not_positive:
      throw Refused("--cadence must be a positive number of seconds");
    case CadenceFault::too_loose:
      throw Refused("--cadence may only tighten the silence check: it must be at most 3600 seconds, not " +
                    std::to_string(*cadence));
    case CadenceFault::none:
      break;
  }
  std::optional<std::filesystem::path> pins;
  if (auto v = a.get("--pins")) pins = std::filesystem::path(*v);
  const VerifyRequest request{.against_pins = against, .pins = pins, .max_pin_age = max_age, .cadence = cadence};
  // The pins folder asked for (named, else the store's default); none when not asked.
  const std::optional<std::filesystem::path> asked = against ? pins_compared(*ctx.store, request) : std::nullopt;
  // Both option sets are needed before --since is acted on: that path is handed complete_to and
  // has to refuse thin.
  const auto complete_to = complete_options(a, against, *ctx.store, asked);
  const auto thin = thin_line_options(a, *ctx.store);
  if (auto since = a.get("--since")) {
    if (thin)
      throw Refused(
          "--receipts and the thin interval line read every row, so they are not taken with --since in this build");
    return run_verify_since(ctx, *since, request, asked, complete_to);
  }
  // The plain check reads the ledger once and ends: nothing in this process reads it again to
  // see that its bytes are unchanged, so no digest of them is kept, and it builds no tree,
  // which only a pins check reads. The pins, receipts and completion checks read the store
  // again after the check, and keep both.
  if (!against && !thin) {
    ctx.store->keep_ledger_digest = false;
    ctx.store->verify_builds_tree = false;
  }
  VerifyAnswer answer = verify_answer(*ctx.store, request);
  if (answer.pin_status) ctx.out.line(*answer.pin_status);
  VerifyOutcome& outcome = answer.outcome;
  // This count is only told in a line. It is not handed to report, so it adds nothing to the
  // problems.
  if (outcome.backdated > 0)
    ctx.out.line(
        "backdated: " + plural(outcome.backdated, "row") +
        " claimed a time earlier than the row before; each keeps that row's time, with the time it claimed beside it");
  if (thin) print_thin_line(*thin, *ctx.store, ctx.out, outcome.problems);
  // Asked for after the check and the thin line have used the store; moved above them, it would
  // miss any notice they add.
  for (const std::string& notice : ctx.store->notices()) ctx.out.line(notice);
  std::optional<std::string> clash;
  // asked may be dereferenced because it is filled under this same condition, against. Change the
  // two conditions together.
  if (against) clash = print_completions(ctx.out, *ctx.store, *asked, complete_to, outcome.problems.size());
  // report runs even when there is a clash, so the problems and windows are printed before the
  // refusal. The clash then wins over code: a check that found nothing wrong still ends with 2.
  const int code = report(ctx.out, outcome.problems, outcome.windows);
  if (clash) {
    ctx.out.refused(*clash);
    return 2;
  }
  return code;
}

}  // namespace

extern const Command VERIFY_COMMAND = {
    "verify",
    "check the whole store",
    [] {
      // --against-pins has an empty value name because it is a switch: run_verify asks has() for
      // it, while the options that carry a value are read with get().
      return ArgShape{
          {},
          {{"--against-pins", "", false, false, "compare the ledger and folds to every pin of the pins folder"},
           {"--pins", "DIR", false, false, "the pins folder (default: SEAL_PINS, else pins in the store folder)"},
           {"--max-pin-age", "SECONDS", false, false, "fail too when the newest pin is older; needs --against-pins"},
           {"--cadence", "SECONDS", false, false, "the heartbeat cadence silence is judged by, at most 3600"},
           {"--since", "CHECKPOINT", false, false, "verify since this checkpoint file, kept outside the store folder"},
           {"--receipts", "DIR", false, false, "the named witness's receipts, for the thin interval line"},
           {"--statement", "FILE", false, false, "the witness's signed statement, for the thin interval line"},
           {"--witness-key-id", "KEY_ID", false, false, "the witness named, for the thin interval line"},
           {"--witness-export", "DIR", false, false, "the witness's export, whose listed cosignatures count as votes"},
           {"--namespace", "NS", false, false, "the namespace of the receipts (default: the store's own)"},
           {"--complete", "", false, false, "write a complete file for each fold-less pin whose day is now folded"},
           {"--complete-to", "DIR", false, false, "where complete files go, outside the pins folder and the store"}}};
    },
    run_verify,
};

}  // namespace seal::cli
