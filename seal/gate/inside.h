#pragma once
// Whether a place lies at or below a folder, both resolved: every link on the way followed as
// far as the path exists, the rest taken as written. A path not there yet is judged by where
// it would be made, so a folder to be made inside the store counts as inside it.
#include <filesystem>

namespace seal {

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace seal
