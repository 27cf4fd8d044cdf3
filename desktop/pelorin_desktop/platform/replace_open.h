#pragma once
// A file at a fixed name opened to be written whole: made when missing, emptied when there,
// never through a link at the name (a link there fails with ELOOP).
#include <filesystem>
#include <system_error>

#include "seal/platform/unique_fd.h"

namespace desktop {

seal::UniqueFd open_emptied(const std::filesystem::path& path, std::error_code& ec, unsigned mode = 0644);

}  // namespace desktop
