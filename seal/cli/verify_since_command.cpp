#include "seal/cli/verify_since_command.h"

#include "seal/cli/report.h"
#include "seal/cli/verify_witnessed.h"
#include "seal/evidence/pin_checks.h"
#include "seal/store/default_store.h"
#include "seal/store/first_namespace.h"
#include "seal/verify/verify_since.h"

namespace seal::cli {

int run_verify_since(Context& ctx, const std::filesystem::path& since, const VerifyRequest& request,
                     const std::optional<std::filesystem::path>& asked,
                     const std::optional<std::filesystem::path>& complete_to) {
  StoreCore& store = *ctx.store;
  // The pins folder a checkpoint may never lie in, asked for or not.
  const std::filesystem::path home = request.pins ? *request.pins : *witness_folders(store).first;
  std::optional<std::filesystem::path> compared = asked;
  if (!request.against_pins)
    if (auto held = default_pins_held(store)) compared = std::filesystem::path(*held);
  // An existing checkpoint is never replaced here: the witness runner's next round does that,
  // so the pin it makes records the checkpoint it wrote.
  Outcome outcome = verify_since(store, since,
                                 SinceOptions{.against_pins = compared,
                                              .max_pin_age = request.max_pin_age,
                                              .cadence = request.cadence,
                                              .pins_home = home,
                                              .replace = false});
  if (request.against_pins) {
    const Moment now = store.clock ? store.clock() : utc_now();
    if (auto status = pin_status(outcome.size, *asked, now)) ctx.out.line(*status);
  }
  std::optional<std::string> clash;
  if (request.against_pins) clash = print_completions(ctx.out, store, *asked, complete_to, outcome.problems.size());
  for (const std::string& line : outcome.lines) ctx.out.line(line);
  for (const std::string& notice : store.notices()) ctx.out.line(notice);
  const int code = report(ctx.out, outcome.problems, outcome.windows);
  if (clash) {
    ctx.out.refused(*clash);
    return 2;
  }
  return code;
}

}  // namespace seal::cli
