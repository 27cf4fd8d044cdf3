// seal gate: one answer before an agent acts, written to the decision log before it is
// printed. Everything it cannot run with exits 3, so nothing but an allowing row reads as 0.
#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "seal/cli/command.h"
#include "seal/cli/failure_kind.h"
#include "seal/core/problem_codes.h"
#include "seal/gate/gate.h"
#include "seal/store/lock_errors.h"

namespace seal::cli {
namespace {

// Turns the command line into a GateRequest, asks gate() for a verdict and maps the outcome to an
// exit code. An allowing verdict gives 0, a refusing one 2, and the failures caught here 3, apart
// from a passed deadline that could not be recorded, which still gives 2. Numbers are read outside
// the try block, so a malformed one leaves as a UsageError instead of becoming exit 3.
std::optional<std::filesystem::path> path_option(const Args& a, const std::string& name) {
  if (auto v = a.get(name)) return std::filesystem::path(*v);
  return std::nullopt;
}

// Looks for the code among all of the verdict's codes, since it may stand beside others. Both the
// recorded and the unrecorded path of run_gate rely on it.
bool deadline_passed(const Verdict& v) {
  return std::find(v.codes.begin(), v.codes.end(), codes::DEADLINE_PASSED) != v.codes.end();
}

// Prints the headline and the problems through their own Output calls, then the rest as plain
// lines. This relies on v.lines() holding the headline first, then one line per problem. With two
// problems and five lines the loop starts at 3 and prints lines[3] and lines[4]; starting lower
// would print problems twice.
void print_verdict(Output& out, const Verdict& v) {
  out.verdict(v.line());
  for (const Problem& p : v.problems) out.problem(p);
  const std::vector<std::string> lines = v.lines();
  for (std::size_t i = 1 + v.problems.size(); i < lines.size(); ++i) out.line(lines[i]);
}

// The steps run in a fixed order: numbers, then the two folders that must be named on the line,
// then the remaining options, then the gate itself. The two early returns use the same exit code 3
// as the failures caught below.
int run_gate(Context& ctx) {
  const Args& a = ctx.args;
  GateRequest r;
  // Numbers first: a value that does not read is a usage error of the line, found before
  // the gate looks at anything else.
  if (auto v = a.get("--max-pin-age")) r.max_pin_age = decimal_number("--max-pin-age", *v);
  // Unlike the two ages in seconds around it, the cadence must be a whole number: "1800" reads,
  // while "1800.5" is a UsageError.
  if (auto v = a.get("--cadence")) r.cadence = whole_number("--cadence", *v);
  if (auto v = a.get("--deadline")) r.deadline = decimal_number("--deadline", *v);
  if (!ctx.root_on_line) {
    ctx.out.refused("the gate needs --root DIR on the command line; it never reads SEAL_ROOT");
    return 3;
  }
  if (!a.has("--pins")) {
    ctx.out.refused("the gate needs --pins DIR on the command line; it never reads SEAL_PINS");
    return 3;
  }
  r.root = ctx.root;
  r.pins = path_option(a, "--pins");
  r.checkpoint = path_option(a, "--checkpoint");
  r.allow_empty = a.has("--allow-empty");
  r.receipts = path_option(a, "--receipts");
  r.statement = path_option(a, "--statement");
  r.witness_key_id = a.get("--witness-key-id");
  r.ns = a.get("--namespace");
  r.decisions = path_option(a, "--decisions");
  r.action = a.get("--action");
  r.witness_export = path_option(a, "--witness-export");
  try {
    const Verdict v = gate(r);
    print_verdict(ctx.out, v);
    // Comes after print_verdict, so the answer has been handed to the output before it is told to
    // end.
    if (deadline_passed(v)) ctx.out.end_at_once();
    return v.allowed ? 0 : 2;
  } catch (const NotRecorded& e) {
    // The answer exists but could not be written to the log. In general that counts as unable to
    // check, exit 3, and the verdict is not shown. When the deadline has passed, the verdict is
    // printed after the refusal and the exit code is 2.
    ctx.out.refused(e.what());
    if (deadline_passed(e.verdict)) {
      print_verdict(ctx.out, e.verdict);
      ctx.out.end_at_once();
      return 2;
    }
    return 3;
  } catch (const std::invalid_argument& e) {  // Unusable and every refusal of the library
    // This handler and those after it only print a refusal; control then falls out of the try
    // block to the shared return of 3.
    ctx.out.refused(e.what());
  } catch (const LockTimeout& e) {
    ctx.out.refused(e.what());
  } catch (const Abandoned& e) {
    ctx.out.refused(e.what());
  } catch (const LockFolderUnusable& e) {
    ctx.out.refused(e.what());
  } catch (const std::system_error& e) {
    // std::system_error derives from std::exception, so this handler must stand before the general
    // one, or the wording about the store would never be reached.
    ctx.out.refused("the store could not be read: " + e.code().message());
  } catch (const std::exception& e) {
    // Only the first line of the message is shown; when that is empty, the kind of failure takes
    // its place, so the refusal always has something after the colon.
    const std::string line = first_line(e.what());
    ctx.out.refused("unexpected error: " + (line.empty() ? kind_of_failure(e) : line));
  }
  return 3;
}

}  // namespace

// --against-pins and --allow-windows are declared so that the parser accepts them; run_gate reads
// neither. --root and --pins are marked optional here because run_gate tests for them itself and
// answers with exit 3 instead of a usage error.
extern const Command GATE_COMMAND = {
    "gate",
    "one answer before acting: ALLOW (exit 0), REFUSE (exit 2), or unable to check (exit 3)",
    [] {
      return ArgShape{
          {},
          {{"--root", "DIR", false, false, "the store folder; needed on the line, SEAL_ROOT is never read"},
           {"--pins", "DIR", false, false, "the pins folder; needed on the line, SEAL_PINS is never read"},
           {"--against-pins", "", false, false, "accepted; the pins are always compared"},
           {"--checkpoint", "FILE", false, false, "a checkpoint file, compared with the ledger as evidence"},
           {"--max-pin-age", "SECONDS", false, false, "refuse too when the newest pin is older"},
           {"--cadence", "SECONDS", false, false, "the heartbeat cadence silence is judged by, at most 3600"},
           {"--allow-empty", "", false, false, "let a store with no rows through"},
           {"--deadline", "SECONDS", false, false, "refuse with DEADLINE_PASSED when the check takes longer"},
           {"--allow-windows", "", false, false, "accepted; unsealed windows never refuse"},
           {"--receipts", "DIR", false, false, "the witness's receipts folder"},
           {"--statement", "FILE", false, false, "the witness's signed statement"},
           {"--witness-key-id", "HEX", false, false, "the witness's key id"},
           {"--namespace", "NAME", false, false, "the namespace, for a store that sealed none"},
           {"--decisions", "DIR", false, false, "the folder of the decision log, where every answer is written"},
           {"--action", "NAME", false, false, "the action asked about"},
           {"--witness-export", "DIR", false, false, "the witness's export, whose cosignatures count"}}};
    },
    run_gate,
    false,
};

}  // namespace seal::cli
