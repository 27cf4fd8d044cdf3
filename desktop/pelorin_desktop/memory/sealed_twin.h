#pragma once
// An engine file read beside its sealed copy under sealed/notes/: the bytes are trusted only
// while the two are the same plain files' bytes.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::memory {

struct SealedTwin {
  bool neither = false;  // nothing at all stands at either name
  bool equal = false;    // both are plain files (no link of any kind) with the same bytes
  std::string bytes;     // the sealed copy's bytes when equal
};

// Looks at the engine file rel and its sealed copy, never through a link, never failing: a
// failure of the system, or either file larger than `most` bytes (not read), reads as "not
// equal".
SealedTwin read_with_sealed_copy(const std::filesystem::path& root, std::string_view rel, std::size_t most);

}  // namespace desktop::memory
