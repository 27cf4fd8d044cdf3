/*
 * Turns a failed directory test into one problem with neither row index nor path; an error while
 * looking counts as not there.
 */
#include "seal/verify/removed_root.h"

#include <system_error>

#include "seal/core/problem_codes.h"

namespace seal {

std::optional<Problem> removed_root_problem(const std::filesystem::path& root) {
  std::error_code ec;
  if (std::filesystem::is_directory(root, ec)) return std::nullopt;
  return Problem{"the store folder " + root.string() + " is not there; a removed store is never a pass", std::nullopt,
                 std::nullopt, codes::EMPTY_STORE};
}

}  // namespace seal
