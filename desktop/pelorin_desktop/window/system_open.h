#pragma once
// Handing a file or a web address to the system's own opener (the default handler on Windows,
// "open" on macOS, "xdg-open" elsewhere): no shell, the address or path its one argument.
#include <filesystem>
#include <string>

namespace desktop::window {

// A file the program just wrote (a PDF), in the system's viewer: whether the system took it.
bool open_file(const std::filesystem::path& path);

// A web address in the system's browser: true when the opener started; a start that fails
// raises desktop::Error of the system kind.
bool open_address(const std::string& address);

}  // namespace desktop::window
