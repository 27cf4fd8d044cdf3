/*
 * Prints windows, then problems, then a verdict that counts both, and takes the exit code from the
 * problems alone.
 */
#include "seal/cli/report.h"

#include "seal/core/plural.h"

namespace seal::cli {

int report(Output& out, const Problems& problems, const std::vector<Window>& windows) {
  for (const Window& w : windows) out.line(w.text());
  for (const Problem& p : problems) out.problem(p);
  std::string verdict =
      problems.empty() ? "OK 0 problems" : "FAIL " + plural(static_cast<std::int64_t>(problems.size()), "problem");
  // No problems and two windows give "OK 0 problems, 2 unsealed windows" and exit 0.
  if (!windows.empty()) verdict += ", " + plural(static_cast<std::int64_t>(windows.size()), "unsealed window");
  out.verdict(verdict);
  return problems.empty() ? 0 : 1;
}

}  // namespace seal::cli
