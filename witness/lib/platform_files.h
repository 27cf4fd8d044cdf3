#pragma once
// Reading a file for the witness library: the one place it opens files itself.
#include <cstddef>
#include <filesystem>
#include <string>

namespace witness::platform {

// Why a file could not be read: the system's error text, or "unknown error".
class ReadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At most cap + 1 bytes of the file, so that a caller can tell a file over its cap
// without reading the rest of it.
std::string read_capped(const std::filesystem::path& path, std::size_t cap);

}  // namespace witness::platform
