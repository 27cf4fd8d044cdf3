#pragma once
// The system's file window opened on a folder, started and never waited for: on Windows the
// folder's default handler, on macOS "open", elsewhere "xdg-open", each with the folder as its
// only argument, no shell, input and output on the null device.
#include <filesystem>
#include <string>
#include <vector>

namespace desktop {

// The words that open the folder on macOS, or on the other POSIX systems (Windows asks the
// default handler directly).
std::vector<std::string> folder_window_words(const std::filesystem::path& folder, bool macos);

// Opens the window. A program that cannot be started is a desktop::Error of the system kind
// with the system's words; what the window does after is not looked at.
void open_folder_window(const std::filesystem::path& folder);

}  // namespace desktop
