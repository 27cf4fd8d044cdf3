#pragma once
// The witness library's one place for the file system calls its rules need: a capped read
// of a regular file that never follows a link, a file's identity, a line appended and
// flushed, and a private scratch folder. Everything above it is plain logic.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace witness::platform {

// A file could not be read or written. `kind` says which step failed; what() is the
// system's own error text for the first two kinds.
class FileFault : public std::runtime_error {
 public:
  enum class Kind { missing, cannot_open, not_regular, too_large, cannot_write };
  FileFault(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// What tells one version of a file from the next: its modification time, size and
// identity on its device.
struct FileIdentity {
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what is at the path (a link is not followed), or none when nothing is.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// The bytes of a regular file of at most `cap` bytes, opened without following a link.
std::string read_regular(const std::filesystem::path& path, std::size_t cap);

// Appends the bytes to the file, making it (mode 0600) when it is missing, never through a
// link, and flushes them to the disk.
void append_synced(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to a file made new at the path; the file is complete before it appears
// under its name, and anything already there is replaced in one step.
void replace_file(const std::filesystem::path& path, std::string_view bytes);

// A new folder only this user can enter, named `prefix` and random letters, inside `root`.
std::filesystem::path make_private_folder(const std::filesystem::path& root, const std::string& prefix);

// Reading a file whole for the witness library's readers.
// Why a file could not be read: the system's error text, or "unknown error".
class ReadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At most cap + 1 bytes of the file, so that a caller can tell a file over its cap
// without reading the rest of it.
std::string read_capped(const std::filesystem::path& path, std::size_t cap);

}  // namespace witness::platform
