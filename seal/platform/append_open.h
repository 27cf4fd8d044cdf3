#pragma once
// Opening a log to append to it: made when missing, never through a link at its name, and
// never waiting on a pipe or device planted there.
#include <filesystem>

#include "seal/platform/unique_fd.h"

namespace seal {

// The file open to read and append, made with mode when missing. Failures are the system's
// own, as std::system_error (a link at the name fails with ELOOP). What was opened may still
// be something other than a plain file: the caller looks at the handle.
UniqueFd open_to_append(const std::filesystem::path& path, unsigned mode = 0644);

}  // namespace seal
