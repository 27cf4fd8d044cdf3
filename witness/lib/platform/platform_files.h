#pragma once
// The witness library's file-system layer: the only place below a program's entry that
// opens, syncs or locks files itself (capped reads that never follow a link, a file's
// identity, lines appended and flushed, private scratch folders, locks). Everything here is
// POSIX; the code above it never makes a system call for its files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace witness::platform {

// What stands at a path, read without raising: a file's bytes, a folder, or why not.
struct FileEntry {
  enum class Kind { file, folder, unreadable, too_large };
  Kind kind = Kind::file;
  std::string bytes;  // a file's bytes; the system's reason for an unreadable one; the cap
                      // in decimal for one too large
};
// The entry at the path: a file of more than cap bytes is too_large, and a file that cannot
// be opened or read is unreadable, with the system's reason.
FileEntry read_entry(const std::filesystem::path& path, std::size_t cap);

// Why a file could not be read: the system's error text, or "unknown error".
class ReadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At most cap + 1 bytes of the file, so that a caller can tell a file over its cap
// without reading the rest of it.
std::string read_capped(const std::filesystem::path& path, std::size_t cap);

// A file that could not be made because something is already at its path.
class FileExists : public std::system_error {
 public:
  explicit FileExists(const std::filesystem::path& path)
      : std::system_error(std::make_error_code(std::errc::file_exists), path.string()) {}
};

// Adds bytes at the end of a file opened in append mode, writes them all, flushes the
// file to disk and closes it. With new_file the file is made by exclusive create (mode
// 0644 under the umask) and FileExists is thrown when anything is there. Otherwise the
// file that is there is opened, or made when missing. When this call made the file, the
// folder is synced too, so a line reported written never sits in a file whose name was
// lost. Failures are std::system_error.
void append_line(const std::filesystem::path& path, std::string_view bytes, bool new_file = false);

// Makes the folder's list of entries durable. Errors saying the file system cannot do
// this are passed over; any other is thrown.
void sync_folder(const std::filesystem::path& folder);

// Makes the folder (and the folders above it) when missing; a folder already there is
// left as it is.
void make_folder(const std::filesystem::path& folder);

// Whether the path lies inside the folder or is it, both resolved to real paths (links
// followed, parts not made yet taken as written).
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The file's size, or nothing when nothing is at the path. Links are not followed.
std::optional<std::uint64_t> size_of(const std::filesystem::path& path);

// Whether anything is at the path (a link counts, even one that leads nowhere).
bool anything_at(const std::filesystem::path& path);

// Whether the path is a plain file, looked at without following a link.
bool is_plain_file(const std::filesystem::path& path);

// The whole file; nothing when it is missing.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Up to count bytes from offset (fewer at the file's end); nothing when it is missing.
std::optional<std::string> read_at(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t count);

// The names in a folder (not . or ..), unsorted; empty when the folder is missing.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// A hold of a lock file: a fresh descriptor of the file (made when missing, mode 0600)
// with a shared or exclusive flock, waited for without limit. Because the lock belongs
// to the descriptor, two holds in one process exclude each other exactly as two
// processes do. The lock is let go when the hold ends.
class FileLock {
 public:
  FileLock(const std::filesystem::path& path, bool shared);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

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

}  // namespace witness::platform
