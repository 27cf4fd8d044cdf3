#pragma once
// The backup folder as the backup sees it: one blob per distinct byte string under
// blobs/<first two hex>/<sha256>, written once and whole; one manifest per point under
// manifests/. Only files whose place and name are a blob's count as blobs: anything else a
// folder the person picked already held under blobs/ is theirs, and is never deleted.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/backup/manifest.h"

namespace desktop::backup {

// The most a copy may hold: far beyond any engine file, and room left for a bounded read's
// look one byte past its bound.
inline constexpr std::uint64_t COPY_MOST = std::uint64_t{1} << 46;

class Store {
 public:
  explicit Store(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  std::filesystem::path blob_path(std::string_view sha256) const;
  std::filesystem::path manifest_path(std::string_view name) const;
  // Makes the backup folder private when it is missing; one already there keeps its mode.
  void make() const;
  // Whether a plain file stands at the blob's name.
  bool has_blob(std::string_view sha256) const;
  // Writes the blob whole unless a file is already there; gives its sha256.
  std::string put_blob(std::string_view bytes) const;
  void put_blob(std::string_view sha256, std::string_view bytes) const;
  // Plain files ending ".json" in manifests/, oldest point first; none without the folder.
  std::vector<std::string> manifest_names() const;
  // Refused as manifest_of refuses; a file that cannot be read fails with the system's words.
  Manifest read_manifest(std::string_view name) const;
  // The size of every file under the folder; one that cannot be looked at counts 0.
  std::uint64_t use() const;
  // Every blob's name (its sha256), sorted: plain files at blobs/<first two>/<64 lower-case hex>.
  std::vector<std::string> blob_names() const;
  // The size of a blob or a manifest on disk; 0 when it cannot be looked at.
  std::uint64_t size_of(const std::filesystem::path& path) const;

 private:
  std::filesystem::path folder_;
};

// A point's copies of one part ("files" or "store"), in manifest order, each checked for its
// digest and size. BackupError when a copy is missing or does not match; writes nothing.
std::vector<std::pair<std::string, std::string>> rebuild(const Store& store, std::string_view name,
                                                         std::string_view part = "files");

// Both parts of a point checked as rebuild checks them, each distinct copy read once and none
// kept: BackupError naming the first entry whose copy is missing or does not match.
void check_point(const Store& store, std::string_view name);

// Removes one file of the backup folder through the file layer (so a test's watch sees it); one
// already gone is fine; a failure is the system's error naming the path.
void remove_backup_file(const std::filesystem::path& path);

// Reads a plain file (never through a link) of at most `most` bytes; a failure is a system
// failure naming the path.
std::string read_backup_file(const std::filesystem::path& path, std::uint64_t most);

}  // namespace desktop::backup
