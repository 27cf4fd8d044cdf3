#pragma once
// seal verify --since FILE: verify since a checkpoint, which writes one only where none is.
#include <filesystem>
#include <optional>
#include <string>

#include "seal/cli/command.h"
#include "seal/verify/verify_request.h"

namespace seal::cli {

// The rest of verify once its own checks passed: asked is the pins folder --against-pins
// compares, complete_to the complete-files folder.
int run_verify_since(Context& ctx, const std::filesystem::path& since, const VerifyRequest& request,
                     const std::optional<std::filesystem::path>& asked,
                     const std::optional<std::filesystem::path>& complete_to);

}  // namespace seal::cli
