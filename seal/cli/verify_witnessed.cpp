/*
 * Handles verify's witness options in two pairs of functions: one of each pair tests the options
 * and throws Refused on a bad combination, the other does the work and prints its lines. The thin
 * line adds what it finds to the caller's problems, while completing pins takes the problem count
 * as given, so the count must be final before the call.
 */
#include "seal/cli/verify_witnessed.h"

#include "seal/core/plural.h"
#include "seal/core/refused.h"
#include "seal/evidence/thin_intervals.h"
#include "seal/evidence/witness_settings.h"
#include "seal/store/store.h"
#include "seal/verify/completions.h"

namespace seal::cli {

std::optional<ThinLine> thin_line_options(const Args& a, StoreCore& store) {
  const bool any = a.has("--receipts") || a.has("--statement") || a.has("--witness-key-id") ||
                   a.has("--witness-export") || a.has("--namespace");
  if (!any) return std::nullopt;
  // One witness option alone is enough to get here, so --namespace without the three needed ones
  // is refused, not ignored.
  if (!a.has("--receipts") || !a.has("--statement") || !a.has("--witness-key-id"))
    throw Refused("the thin interval line needs --receipts, --statement and --witness-key-id together");
  WitnessSettings s{a.get("--receipts").value_or(""), a.get("--statement").value_or(""),
                    a.get("--witness-key-id").value_or(""), a.get("--namespace"), std::nullopt};
  // Stays unset unless the option was given, which is how print_thin_line knows to gather without
  // an export folder.
  if (a.has("--witness-export")) s.witness_export = a.get("--witness-export").value_or("");
  const std::string ns = witness_settings(store.root, store.ledger(), s);
  return ThinLine{*s.receipts, *s.statement, *s.witness_key_id, ns, s.witness_export};
}

void print_thin_line(const ThinLine& thin, StoreCore& store, Output& out, Problems& problems) {
  std::optional<std::filesystem::path> export_folder;
  if (thin.witness_export) export_folder = *thin.witness_export;
  auto [found, found_problems] =
      gather(store, thin.receipts, thin.statement, thin.witness_key_id, thin.ns, export_folder);
  for (const std::string& line : found.lines) out.line(line);
  // Appended, so problems the caller already holds are kept and come first.
  problems.insert(problems.end(), found_problems.begin(), found_problems.end());
}

std::optional<std::filesystem::path> complete_options(const Args& a, bool against_pins, StoreCore& store,
                                                      const std::optional<std::filesystem::path>& pins) {
  const bool complete = a.has("--complete");
  if (a.has("--complete-to") && !complete) throw Refused("--complete-to needs --complete");
  if (!complete) return std::nullopt;
  if (!against_pins) throw Refused("--complete needs --against-pins");
  const auto to_dir = a.get("--complete-to");
  if (!to_dir || to_dir->empty())
    throw Refused("--complete needs --complete-to DIR, a folder outside the pins folder and the store root");
  // pins is read without a test, so a caller that passes against_pins as true must pass a pins
  // folder too.
  if (auto reason = refuse_place(*to_dir, store.root, *pins, store.notes)) throw Refused(*reason);
  return std::filesystem::path(*to_dir);
}

// The completion lines are printed whatever problem_count is; only the keeping of files depends on
// it. An empty result means no folder was asked for, problems held the files back, or keep had no
// refusal to give.
std::optional<std::string> print_completions(Output& out, StoreCore& store, const std::filesystem::path& pins,
                                             const std::optional<std::filesystem::path>& to_dir,
                                             std::size_t problem_count) {
  const std::vector<Completion> found = completions(store, pins);
  for (const Completion& c : found) out.line(c.line());
  if (!to_dir) return std::nullopt;
  if (problem_count > 0) {
    out.line("complete: verify found " + plural(static_cast<std::int64_t>(problem_count), "problem") +
             ", so no complete file was made");
    return std::nullopt;
  }
  Kept kept = keep(found, *to_dir, store.root, pins, store.notes);
  for (const std::string& line : kept.lines) out.line(line);
  // Handed back, not thrown, so the caller can still print its report before it refuses.
  return kept.refusal;
}

}  // namespace seal::cli
