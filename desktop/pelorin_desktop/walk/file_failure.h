#pragma once
// A file or folder the system would not read, list or write, raised as the desktop's system
// failure: "<what> <path>: <the system's words>".
#include <filesystem>
#include <string_view>
#include <system_error>

namespace desktop {

[[noreturn]] void file_failure(std::string_view what, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace desktop
