#pragma once
// The small file operations the commands share: the exclusive write of a new file, the
// capped read of a small one, and the looks at what stands at a path.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace witness::client {

inline constexpr std::size_t MAX_SMALL_FILE = 65536;

// Something, a link that leads nowhere included, is already at the path; told apart from
// every other failure so callers can say the file is never replaced.
class FileExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any other failure of a file operation, carrying the system's own reason as its text.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes the file with exactly these bytes (mode 0644 before the process's mask), flushed
// to the disk, failing with FileExists when anything is at the path. It never replaces
// anything, never writes through a link, and the file appears under its name only whole.
void write_new(const std::filesystem::path& path, std::string_view bytes);

// The first `limit` bytes of a plain file, or all of a shorter one. Anything else at the
// name (a pipe, a socket, a folder, a link) fails at once with FileError, never waited on.
std::string read_at_most(const std::filesystem::path& path, std::size_t limit);

// Whether the path is a folder this user can make files in and enter.
bool can_write_in(const std::filesystem::path& folder);

// The file's permission bits (links followed), or none where the system has no modes or
// the file cannot be looked at.
std::optional<unsigned> posix_mode(const std::filesystem::path& path);

// The bytes of a plain file of at most 64 KiB, as read_at_most reads it.
std::string read_small(const std::filesystem::path& path);

// At most cap + 1 bytes of a plain file, as read_at_most reads it: one byte more than the cap tells
// the caller the file is larger, without reading it all.
std::string read_up_to(const std::filesystem::path& path, std::size_t cap);

// Whether anything, a link that leads nowhere included, is at the path; a path that cannot be
// looked at counts as taken, so nothing is made where something may stand.
bool anything_at(const std::filesystem::path& path);

// Whether the path is a regular file itself, not a link to one.
bool is_plain_file(const std::filesystem::path& path);

// What stands at the path when it is neither nothing nor a plain file, in words ("a folder",
// "a pipe", "a link", ...); none for a plain file, for nothing, and for a path that cannot be
// looked at.
std::optional<std::string> other_kind_at(const std::filesystem::path& path);

// The text of the system's error number.
std::string system_reason(int error_number);

}  // namespace witness::client
