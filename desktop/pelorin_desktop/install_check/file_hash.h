#pragma once
// A program file's SHA-256, read in blocks of 1 MiB so a large program is never held whole.
#include <cstddef>
#include <filesystem>
#include <string>

namespace desktop::own_files {

inline constexpr std::size_t HASH_BLOCK = 1048576;

// The file's SHA-256 in lower-case hex, never read through a link at its name. Raises
// std::system_error when it cannot be opened or read.
std::string sha256(const std::filesystem::path& path);

}  // namespace desktop::own_files
