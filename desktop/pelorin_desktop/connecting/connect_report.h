#pragma once
// What Connect, Disconnect and the uninstall clean-up answer: the lines said, whether a file
// outside the engine folder was written or removed, the backup folder made, and what Disconnect
// wrote (Connect reads it when it takes an earlier connection out first).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop::connecting {

struct Report {
  std::vector<std::string> lines;
  bool changed = false;
  std::optional<std::filesystem::path> backup;
  // Each file written or removed: (bytes before, bytes after or none when removed).
  std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> wrote;
};

}  // namespace desktop::connecting
