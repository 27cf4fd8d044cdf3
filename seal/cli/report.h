#pragma once
// The report every checking command ends with: one line per unsealed window, one problem
// line per problem, then "OK 0 problems" or "FAIL <n problems>", with ", <m unsealed
// windows>" added when there are windows. Returns the exit code: 0 with no problem, else 1.
#include <vector>

#include "seal/cli/output.h"
#include "seal/core/problem.h"
#include "seal/ledger/ledger_row.h"

namespace seal::cli {

int report(Output& out, const Problems& problems, const std::vector<Window>& windows = {});

}  // namespace seal::cli
