#pragma once
// The program folder as it is now: every file under it (the witness client's own folder
// included), and the quick key that says, without reading a byte, whether any file or the list
// moved since the last full check.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop::own_files {

// A name the setup program's uninstaller writes beside the program after the build ("unins",
// three digits, then ".exe", ".dat" or ".msg", in any mix of letter case): left out of the
// check at the top of the folder only.
bool is_uninstaller(std::string_view name);

// One entry under the program folder: its path with forward slashes and what a look at it
// (never through a link) said. A link or anything else that is not a folder counts as a file,
// so a link put in place of a program file is seen.
struct FolderFile {
  std::string path;
  EntryLook look;
};

// Every file under the folder, the list itself and the top-level uninstaller names left out,
// sorted by path. Raises std::system_error when a folder cannot be read.
std::vector<FolderFile> folder_files(const std::filesystem::path& folder);

// Their paths.
std::vector<std::string> present(const std::filesystem::path& folder);

// The quick key: (path, size, time of last change) of every present file in path order, then
// the same of the list itself when it is there. The change time is kept both as the
// modification and the status change time, so a file rewritten with its old modification time
// put back still moves the key.
struct KeyEntry {
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const KeyEntry&) const = default;
};
using QuickKey = std::vector<KeyEntry>;

// Raises std::system_error when the folder cannot be read.
QuickKey quick_key(const std::filesystem::path& folder);

}  // namespace desktop::own_files
