#pragma once
// Where the running program's own files are: the folder of an installed build, or a build from
// source. The build puts a marker file beside the programs in its own output folder, and the
// install never copies it, so a program that finds the marker beside itself runs from source.
#include <filesystem>
#include <optional>
#include <string_view>

namespace desktop::own_files {

// The marker's name beside the programs in the build folder.
inline constexpr std::string_view SOURCE_MARK = "pelorin-source-build";

// The program folder of an installed build, or the mark of a run from source.
struct ProgramFolder {
  bool from_source = false;
  // The folder that holds the program, links resolved; empty when the system would not say
  // where the program is (the full check then cannot be made, and says so).
  std::filesystem::path folder;
};

// For the program at this path (its real path, links resolved), or for a program whose path the
// system would not give.
ProgramFolder installed_dir(const std::optional<std::filesystem::path>& program);

}  // namespace desktop::own_files
