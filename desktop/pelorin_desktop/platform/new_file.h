#pragma once
// Small opens the desktop's own state files need, each never through a link at the last name
// (a link there fails with ELOOP) and never waiting on a pipe or device planted at the name.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "seal/platform/unique_fd.h"

namespace desktop {

// A new file made exclusively to be written: fails with EEXIST when anything stands at the name.
seal::UniqueFd open_new_file(const std::filesystem::path& path, std::error_code& ec, unsigned mode = 0644);

// A file opened to read and write in place, made with mode when missing. What was opened may
// still be other than a plain file: the caller looks at the handle before using it.
seal::UniqueFd open_or_make(const std::filesystem::path& path, std::error_code& ec, unsigned mode = 0600);

// A file opened to read only. As above, the caller looks at what was opened.
seal::UniqueFd open_to_read(const std::filesystem::path& path, std::error_code& ec);

// Makes the file (mode 0666 less the process's mask), writes every byte and flushes them to
// disk. A failure is in ec; a file made before the failure is removed again.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, std::error_code& ec);

// A lock file opened to read and write, made (mode 0644 less the mask) when missing, its bytes
// left as they are, never through a link at its name. A failure is in ec.
seal::UniqueFd open_lock_file(const std::filesystem::path& path, std::error_code& ec);

}  // namespace desktop
