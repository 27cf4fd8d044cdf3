#pragma once
// A file made new and written: the exclusive create fails when anything, a link included,
// already stands at the name, so nothing already there is ever written through or replaced.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "seal/platform/unique_fd.h"

namespace desktop {

// Makes the file (mode 0666 less the process's mask), writes every byte and flushes them to
// disk. A failure is in ec; a file made before the failure is removed again.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec);

// A lock file opened to read and write, made (mode 0644 less the mask) when missing, its bytes
// left as they are, never through a link at its name. A failure is in ec.
seal::UniqueFd open_lock_file(const std::filesystem::path& path, std::error_code& ec);

}  // namespace desktop
