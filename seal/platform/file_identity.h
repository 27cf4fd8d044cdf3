#pragma once
// What tells one state of an open file from another without reading it: which file it is, its
// size and its change times. Two equal identities of the same name mean the file was neither
// replaced, grown, cut nor written in between, to the resolution of the file system's clock.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace seal {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file fd, or none when the system cannot say.
std::optional<FileIdentity> identity_of_open_file(int fd);
// The identity of the plain file at path, never through a link there; none when it is not a
// plain file, is missing, or the system cannot say.
std::optional<FileIdentity> identity_at(const std::filesystem::path& path);

}  // namespace seal
