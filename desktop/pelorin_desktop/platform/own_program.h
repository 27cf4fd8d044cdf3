#pragma once
// The running program's own file, as the system knows it.
#include <filesystem>
#include <optional>

namespace desktop {

// The full real path of this process's program; none when the system will not say.
std::optional<std::filesystem::path> own_program_path();

}  // namespace desktop
