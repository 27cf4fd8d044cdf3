#pragma once
// An existing file opened to read and write in place: never made, never through a link at
// its name, and never waiting on a pipe or device planted there.
#include <filesystem>

#include "seal/platform/unique_fd.h"

namespace desktop {

// The open file, or std::system_error with the system's error (a link at the name fails with
// ELOOP, a missing file with ENOENT). What was opened may still be other than a plain file:
// the caller looks at the handle.
seal::UniqueFd open_existing(const std::filesystem::path& path);

}  // namespace desktop
