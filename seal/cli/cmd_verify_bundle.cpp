// seal verify-bundle BUNDLE: checks an export bundle away from any store, and sends a
// one-record packet to the packet check.
#include <filesystem>

#include "seal/cli/command.h"
#include "seal/cli/packet_report.h"
#include "seal/cli/report.h"
#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/evidence/timestamp_check.h"
#include "seal/exports/bundle_check.h"
#include "seal/exports/packet_check.h"
#include "seal/platform/plain_file.h"
#include "seal/verify/verify_request.h"

namespace seal::cli {
namespace {

// Checks one zip file by one of two routes. run_verify_bundle reads the numbers and makes sure
// BUNDLE is a file, then is_packet chooses: a packet goes to report_packet, anything else to
// verify_bundle with the line's options gathered in BundleCheckOptions. The refusals thrown here
// all come before the chosen check starts. After verify_bundle, a bad manifest ends in its own
// FAIL verdict, and otherwise report prints the problems and windows and gives the exit code.
std::vector<std::filesystem::path> paths_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

int run_verify_bundle(Context& ctx) {
  const Args& a = ctx.args;
  // Every number is read before anything else is looked at: one that does not read is a
  // usage error whatever else the line holds.
  std::optional<double> max_pin_age;
  if (auto v = a.get("--max-pin-age")) max_pin_age = decimal_number("--max-pin-age", *v);
  std::optional<std::int64_t> cadence;
  if (auto v = a.get("--cadence")) cadence = whole_number("--cadence", *v);
  switch (cadence_fault(cadence)) {
    case CadenceFault::not_positive:
      throw Refused("--cadence must be a positive number of seconds");
    case CadenceFault::too_loose:
      throw Refused("--cadence may only tighten the silence check: it must be at most 3600 seconds, not " +
                    std::to_string(*cadence));
    case CadenceFault::none:
      break;
  }
  // BUNDLE is declared as Positional::one, which is why its value is taken without a test.
  const std::string bundle = *a.get("BUNDLE");
  std::error_code ec;
  // is_regular_file follows symbolic links, so a link to a bundle is accepted. With the error_code
  // form a path that cannot be looked up gives false and ends in this refusal instead of a
  // filesystem exception.
  if (!std::filesystem::is_regular_file(bundle, ec)) throw Refused(shown_path(bundle) + " is not a file");
  // The packet test comes before the checks on --namespace and --tsa-roots, so for a packet the
  // roots file is never opened.
  if (is_packet(bundle)) {
    std::string given;
    // Collects every option that needs a ledger, so that one refusal names them all. With
    // --cadence 60 --pins P on the line, given becomes "--pins, --cadence": the order is this
    // list's, not the line's.
    for (const char* option :
         {"--pins", "--max-pin-age", "--cadence", "--witness-export", "--namespace", "--witness-key-id"})
      if (a.has(option)) given += (given.empty() ? "" : ", ") + std::string(option);
    if (!given.empty())
      throw Refused(shown_path(bundle) + " is a one record packet, which holds no ledger to check " + given +
                    " against");
    return report_packet(ctx.out, bundle);
  }
  const std::optional<std::string> ns = a.get("--namespace");
  // An empty --namespace counts as not given, both here and where options.ns is set, so it neither
  // calls for --witness-export nor reaches the check.
  if (ns && !ns->empty() && !a.get("--witness-export")) throw Refused("--namespace goes with --witness-export");
  std::optional<std::string> roots;
  if (auto path = a.get("--tsa-roots")) {
    try {
      // Reads one byte past the limit so that the size test below can tell a file of exactly
      // MAX_TOKEN bytes, which is taken, from a longer one. A read capped at MAX_TOKEN would make
      // the two look alike, and a cut file would pass as whole.
      roots = read_plain_file(*path, tsp::MAX_TOKEN + 1);
    } catch (const FileReadError& e) {
      throw Refused(shown_path(*path) + " could not be read: " + e.what());
    }
    if (roots->size() > tsp::MAX_TOKEN)
      throw Refused(shown_path(*path) + " is too large to be a file of trusted roots");
  }
  BundleCheckOptions options;
  // Left unset, options.pins means the pins held in the bundle itself.
  if (auto v = a.get("--pins")) options.pins = std::filesystem::path(*v);
  options.max_pin_age = max_pin_age;
  options.cadence = cadence;
  if (auto v = a.get("--witness-export")) options.witness_export = std::filesystem::path(*v);
  if (ns && !ns->empty()) options.ns = ns;
  options.witness_key_id = a.get("--witness-key-id");
  options.hosted = paths_of(a.all("--hosted"));
  options.hosted_keys = paths_of(a.all("--hosted-key"));
  options.hosted_key_ids = a.all("--hosted-key-id");
  options.tsa_roots = roots;

  const Checked checked = verify_bundle(bundle, options);
  for (const std::string& line : checked.lines) ctx.out.line(line);
  // The manifest is judged first because the contents are not verified when it fails. That is why
  // this branch prints only the manifest's problems and leaves out report and the windows: an
  // ordinary report would read as if the ledger had been checked.
  if (!checked.manifest_ok) {
    for (const Problem& p : checked.problems) ctx.out.problem(p);
    ctx.out.verdict("FAIL " + plural(static_cast<std::int64_t>(checked.problems.size()), "problem") +
                    " in the bundle's manifest, so its contents were not verified");
    return 1;
  }
  return report(ctx.out, checked.problems, checked.windows);
}

}  // namespace

extern const Command VERIFY_BUNDLE_COMMAND = {
    "verify-bundle",
    "check an export bundle or a one record packet away from any store",
    [] {
      return ArgShape{
          {{"BUNDLE", Positional::one, "the bundle or packet (a zip file)"}},
          {{"--pins", "DIR", false, false, "check against these pins instead of those in the bundle"},
           {"--max-pin-age", "SECONDS", false, false, "fail too when the newest pin is older"},
           {"--cadence", "SECONDS", false, false, "the heartbeat cadence silence is judged by, at most 3600"},
           {"--witness-export", "PATH", false, false, "also replay the bundle's heads against this witness export"},
           {"--namespace", "NS", false, false, "with --witness-export, for a bundle that names none"},
           {"--hosted", "FILE", false, true, "a hosted witness's saved answer"},
           {"--hosted-key", "FILE", false, true, "a hosted witness's key document"},
           {"--hosted-key-id", "HEX", false, true, "a hosted witness key id confirmed apart"},
           {"--witness-key-id", "HEX", false, false, "the witness to expect"},
           {"--tsa-roots", "FILE", false, false, "the timestamp authority roots trusted, in PEM form"}}};
    },
    &run_verify_bundle,
};

}  // namespace seal::cli
