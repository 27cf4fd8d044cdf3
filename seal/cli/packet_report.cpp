/*
 * Prints the outcome of one packet check and picks its exit code, testing for a bad manifest
 * first, then problems, then steps left unverified, and returning at the first that applies. Only
 * a packet with none of these gets the closing OK and exit 0.
 */
#include "seal/cli/packet_report.h"

#include "seal/cli/report.h"
#include "seal/core/plural.h"
#include "seal/exports/packet_check.h"

namespace seal::cli {

int report_packet(Output& out, const std::string& packet) {
  const PacketChecked checked = check_packet(packet);
  for (const std::string& line : checked.lines) out.line(line);
  if (!checked.manifest_ok) {
    for (const Problem& p : checked.problems) out.problem(p);
    out.verdict("FAIL " + plural(static_cast<std::int64_t>(checked.problems.size()), "problem") +
                " in the packet's manifest, so its contents were not verified");
    return 1;
  }
  if (!checked.problems.empty()) {
    for (const Problem& p : checked.unverified) out.problem(p);
    return report(out, checked.problems);
  }
  // Zero problems still gives exit 1 here, so a script never takes a partly checked packet for a
  // good one.
  if (!checked.unverified.empty()) {
    for (const Problem& p : checked.unverified) out.problem(p);
    out.line("UNVERIFIED 0 problems, " + plural(static_cast<std::int64_t>(checked.unverified.size()), "step") +
             " this packet cannot check alone; not OK");
    return 1;
  }
  return report(out, checked.problems);
}

}  // namespace seal::cli
