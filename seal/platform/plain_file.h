#pragma once
// Reading an evidence file only when it is a plain file with one name, the very file its
// name shows, never through a link and never hanging on a pipe planted at the name.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace seal {

// A file that was not read; what() is the sentence, or the system's own text for a
// failure of the system's own (a missing file: "No such file or directory").
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes, whole or at most limit of them. FileReadError when the name is not a
// plain file, changed between the look and the open, or has a second hard link.
std::string read_plain_file(const std::filesystem::path& path, std::optional<std::size_t> limit = std::nullopt);

}  // namespace seal
