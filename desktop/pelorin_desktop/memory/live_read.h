#pragma once
// Reading memory files by their engine-relative paths through the checked live path: never
// through a link on the way, never waiting on a pipe planted at the name.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::memory {

// The bytes of the engine file at rel when it holds at most `most` of them, or none for a larger
// one, which is not read; the live path's refusal, or the system's failure.
std::optional<std::string> read_live_within(const std::filesystem::path& root, std::string_view rel, std::size_t most);

// The same, with a larger file refused: "{rel} is larger than {most} bytes".
std::string read_live(const std::filesystem::path& root, std::string_view rel, std::size_t most);

// The names of the plain files directly in the engine folder's folder rel (links of any kind
// and other entries passed over), or none when rel is not a folder.
std::vector<std::string> plain_files_in(const std::filesystem::path& root, std::string_view rel);

}  // namespace desktop::memory
