#pragma once
// The self-test's look at the tray: the four badges drawn and told apart, and the menu's rows.
#include <filesystem>
#include <functional>

namespace desktop {

// Draws the four pictures and makes the rows, raising self_testing::CheckFailed for what it
// finds wrong.
void check_tray_pictures_and_rows();

// The tray's check when its object lies in the program's folder, else empty (the build has no
// tray library). Nothing is loaded.
std::function<void()> tray_check_for(const std::filesystem::path& program_folder);

}  // namespace desktop
