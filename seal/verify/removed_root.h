#pragma once
// The one problem of a store folder that is not there.
#include <filesystem>
#include <optional>

#include "seal/core/problem.h"

namespace seal {

// EMPTY_STORE when the store folder is not a folder: a store removed whole and one never
// made look the same, and neither is a pass. None for a folder.
std::optional<Problem> removed_root_problem(const std::filesystem::path& root);

}  // namespace seal
