#pragma once
// The list of the app's own files that the install step writes at the top of the program
// folder: each installed file's path, size and SHA-256. The running program only reads it;
// `build` and `write` serve the install step. Detection only: the list is not signed, and what
// can change the folder can change the list too.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/own_files/install_changed.h"

namespace desktop::own_files {

// The list's file name, at the top of the program folder.
inline constexpr std::string_view MANIFEST = "pelorin-files.json";
// The one form of the list this program reads and writes.
inline constexpr int FORMAT = 1;
// The word that stands for the program folder when the run is not an installed build.
inline constexpr std::string_view SOURCE = "source";
inline constexpr std::string_view FROM_SOURCE =
    "the install check does not apply, since this copy runs from source and not from an installed build";
// The red reason's start.
inline constexpr std::string_view CHANGED = OWN_FILES_CHANGED;
// The most file names a reason names of one kind.
inline constexpr std::size_t NAMED = 5;

// One file as the list gives it.
struct ListedFile {
  std::string path;
  std::int64_t size = 0;
  std::string sha256;
};

// The list's files, in the list's order. A list that does not read is refused (desktop::Error,
// refused) with the sentence of its first fault, each naming pelorin-files.json.
std::vector<ListedFile> read_list(std::string_view bytes);

// The list over the files at these paths (relative to folder, forward slashes): each distinct
// path once, in sorted order, the list's own name skipped, with its size and SHA-256. Raises
// when a file cannot be read.
nlohmann::json build(const std::filesystem::path& folder, const std::vector<std::string>& paths);

// The list's bytes: keys sorted, an indent of one space, one line feed at the end.
std::string list_bytes(const nlohmann::json& list);

// Writes the list over these paths into the folder's pelorin-files.json, whole; its path.
std::filesystem::path write(const std::filesystem::path& folder, const std::vector<std::string>& paths);

}  // namespace desktop::own_files
