#pragma once
// A folder readable by this user only.
#include <filesystem>

namespace desktop {

// The mode a private folder gets on POSIX systems, less what the file-mode mask removes.
inline constexpr unsigned PRIVATE_MODE = 0700;

// Makes every missing folder above the target with the ordinary mode, then the target with
// PRIVATE_MODE (on Windows it takes the access list of the folder above it). A folder already
// there is left as it is, whoever set its mode; a file or link at the name fails
// (desktop::Error, system kind) with nothing changed. Gives the path.
std::filesystem::path make_private_dir(const std::filesystem::path& path);

}  // namespace desktop
