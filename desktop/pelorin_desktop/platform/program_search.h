#pragma once
// What the system's command search asks of a file it finds, and where a found program really
// is: nothing here runs anything.
#include <filesystem>
#include <system_error>

namespace desktop {

// Whether the system would run the file at path: following links, a plain file this process
// may execute. Nothing there, or a part on the way that is not a folder, is false with no
// error; other failures in ec.
bool runnable_file(const std::filesystem::path& path, std::error_code& ec);

// The path with every link resolved and "." and ".." parts taken out; failures in ec.
std::filesystem::path real_path(const std::filesystem::path& path, std::error_code& ec);

}  // namespace desktop
