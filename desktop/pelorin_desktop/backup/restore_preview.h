#pragma once
// What putting a point back in place would do to the live engine folder: the files it adds,
// the files it takes away and the files whose bytes it changes, each list by path. The backup
// log and the backup settings are never part of it: a restore never writes or removes them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

inline constexpr std::array<std::string_view, 2> NOT_RESTORED = {"backups.jsonl", "backup.json"};
bool not_restored(std::string_view rel);

struct SizedPath {
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const SizedPath&) const = default;
};
struct ChangedPath {
  std::string path;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  bool operator==(const ChangedPath&) const = default;
};

// The difference between the live engine files and a point's files (path to bytes).
struct Difference {
  std::vector<SizedPath> added;
  std::vector<SizedPath> removed;
  std::vector<ChangedPath> changed;
  std::size_t total() const { return added.size() + removed.size() + changed.size(); }
};
// Every live engine file the seal walks, read whole and compared by SHA-256. A file that cannot
// be read fails with the system's words.
Difference difference(Engine& engine, const std::vector<std::pair<std::string, std::string>>& files);

struct Preview {
  std::string name;
  std::uint64_t point = 0;
  std::optional<std::string> made{};
  std::string when;
  bool trusted = false;
  Difference difference;
};
// The preview of the manifest's point. Refused as the settings or the manifest refuse; a missing
// or changed copy is the rebuild's BackupError.
Preview preview(Engine& engine, std::string_view name);

}  // namespace desktop::backup
