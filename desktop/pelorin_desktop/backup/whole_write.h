#pragma once
// The backup's one way of writing a file: whole, through the seal library's crash-safe write,
// under a temporary name no one can guess, so nothing planted beside the target is written
// through and a write cut off leaves at most a ".pelorin-writing" file behind.
#include <filesystem>
#include <string_view>

namespace desktop::backup {

inline constexpr std::string_view WRITING_SUFFIX = ".pelorin-writing";

// Makes the folders above the target as needed, then replaces the target with bytes by way of
// "<name>.<16 random hex>.pelorin-writing" beside it (mode 0666 before the umask). On failure
// the temporary file is gone and the failure is passed on.
void write_whole(const std::filesystem::path& target, std::string_view bytes);

}  // namespace desktop::backup
