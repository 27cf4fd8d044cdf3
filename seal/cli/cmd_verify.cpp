// seal verify: the whole store's check, with the report of its windows and problems.
#include <stdexcept>

#include "seal/cli/command.h"
#include "seal/cli/report.h"
#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/verify/removed_root.h"
#include "seal/verify/verify_request.h"

namespace seal::cli {
namespace {

// A whole number as an option's value; a value that does not read is a usage error.
std::int64_t whole_number(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw Refused("argument " + option + ": invalid int value: '" + text + "'");
  return value;
}

double decimal_number(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw Refused("argument " + option + ": invalid float value: '" + text + "'");
  return value;
}

int run_verify(Context& ctx) {
  const Args& a = ctx.args;
  const bool against = a.has("--against-pins");
  std::optional<double> max_age;
  if (auto v = a.get("--max-pin-age")) max_age = decimal_number("--max-pin-age", *v);
  std::optional<std::int64_t> cadence;
  if (auto v = a.get("--cadence")) cadence = whole_number("--cadence", *v);
  if (max_age && !against) throw Refused("--max-pin-age needs --against-pins");
  std::error_code ec;
  if (!std::filesystem::is_directory(ctx.root, ec)) return report(ctx.out, {*removed_root_problem(ctx.root)});
  switch (cadence_fault(cadence)) {
    case CadenceFault::not_positive: throw Refused("--cadence must be a positive number of seconds");
    case CadenceFault::too_loose:
      throw Refused("--cadence may only tighten the silence check: it must be at most 3600 seconds, not " +
                    std::to_string(*cadence));
    case CadenceFault::none: break;
  }
  std::optional<std::filesystem::path> pins;
  if (auto v = a.get("--pins")) pins = std::filesystem::path(*v);
  VerifyAnswer answer = verify_answer(
      *ctx.store, VerifyRequest{.against_pins = against, .pins = pins, .max_pin_age = max_age, .cadence = cadence});
  if (answer.pin_status) ctx.out.line(*answer.pin_status);
  const VerifyOutcome& outcome = answer.outcome;
  if (outcome.backdated > 0)
    ctx.out.line("backdated: " + plural(outcome.backdated, "row") +
                 " claimed a time earlier than the row before; each keeps that row's time, with the time it claimed beside it");
  for (const std::string& notice : ctx.store->notices()) ctx.out.line(notice);
  return report(ctx.out, outcome.problems, outcome.windows);
}

}  // namespace

extern const Command VERIFY_COMMAND = {
    "verify",
    "check the whole store",
    [] {
      return ArgShape{{},
                     {{"--against-pins", "", false, false, "compare the ledger and folds to every pin of the pins folder"},
                      {"--pins", "DIR", false, false, "the pins folder (default: SEAL_PINS, else pins in the store folder)"},
                      {"--max-pin-age", "SECONDS", false, false, "fail too when the newest pin is older; needs --against-pins"},
                      {"--cadence", "SECONDS", false, false, "the heartbeat cadence silence is judged by, at most 3600"}}};
    },
    run_verify,
};

}  // namespace seal::cli
