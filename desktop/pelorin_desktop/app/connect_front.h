#pragma once
// The connect command's front: "connect [TOOL] [--project FOLDER]". Without TOOL it lists the
// connection line and every tool found, reading only.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// words: the command line after "connect". home_setting: HOME as the program's entry read it.
int connect_main(const std::vector<std::string>& words, const std::optional<std::string>& home_setting);

}  // namespace desktop
