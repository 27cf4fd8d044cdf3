#pragma once
// A log file opened to append whole lines: made when missing, never through a link at its name,
// and only when it is a plain file.
#include <filesystem>

#include "seal/platform/unique_fd.h"

namespace seal {

// std::system_error with the system's error when it cannot be opened, and ELOOP when the name
// is a link or not a plain file.
UniqueFd open_to_append(const std::filesystem::path& path, unsigned mode = 0644);

}  // namespace seal
