#pragma once
// How verify-proof and verify-bundle show a one-record packet's check: its lines, then a
// manifest failure, problems, steps it cannot check alone, or its OK; returns the exit code.
#include <string>

#include "seal/cli/output.h"

namespace seal::cli {

int report_packet(Output& out, const std::string& packet);

}  // namespace seal::cli
