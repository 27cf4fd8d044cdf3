#pragma once
// The witness client's file-system layer: the only place in the client that opens, reads,
// writes, syncs or names files through the system itself. What a failure means to a command
// (which refusal, which words around the reason) is decided by the callers above it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace witness::client::platform {

// A step on a file failed. number() is the system's error number, or 0 where the failure is
// not one the system names; what() is the system's text for it, or the failure in our words.
class SystemFault : public std::runtime_error {
 public:
  // Which part failed: the file itself, or (on Windows) the owner-only access list.
  enum class Part { file, access_list };
  explicit SystemFault(int number, Part part = Part::file);
  explicit SystemFault(const std::string& text, Part part = Part::file);
  int number() const { return number_; }
  Part part() const { return part_; }

 private:
  int number_ = 0;
  Part part_ = Part::file;
};

// Something, a link that leads nowhere included, is already where a file was to be made
// (number EEXIST).
class AlreadyThere : public SystemFault {
 public:
  AlreadyThere();
};

// The system's text for an error number.
std::string error_text(int number);

// Makes the file with exactly these bytes (mode 0644 before the process's mask), flushed to
// the disk, never replacing anything and never writing through a link; the file appears under
// its name only whole. Something at the path fails with AlreadyThere.
void write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Opens the file to read without waiting on a pipe or device put at its name and without
// following a link there, and keeps it open only when it is a plain file: anything else (a
// pipe, a socket, a folder, a link, a link that leads nowhere) fails with a SystemFault that
// says so. The caller closes the descriptor.
int open_plain_to_read(const std::filesystem::path& path);

// The first count bytes of a plain file, or all of a shorter one, opened as
// open_plain_to_read opens it.
std::string read_prefix(const std::filesystem::path& path, std::size_t count);

// Whether the path is a folder this user can make files in and enter.
bool can_write_in(const std::filesystem::path& folder);

// The file's permission bits (links followed), or none where the system has no modes or
// the file cannot be looked at.
std::optional<unsigned> posix_mode(const std::filesystem::path& path);

#ifndef _WIN32
// What stood where a private folder was to be made.
struct PrivateFolder {
  enum class Found { made, folder, not_folder };
  Found found = Found::made;
  unsigned mode = 0;  // the permission bits of a folder found there
};

// Makes the folder with mode 0700 (before the process's mask); when something is already at
// the path, says what it is, looked at without following a link. Any other failure to make it
// is thrown.
PrivateFolder make_private_folder(const std::filesystem::path& folder);

// The permission bits of what the path names (links followed); a failure is thrown.
unsigned mode_bits(const std::filesystem::path& path);
#endif

// Makes the file by exclusive create, never through a link, readable and writable by this
// user alone from the moment it exists (mode 0600; an owner-only access list on Windows),
// writes the bytes, flushes them to the disk and closes it. Something at the path fails with
// AlreadyThere; an access list that cannot be made fails with Part::access_list.
void write_owner_only(const std::filesystem::path& path, std::string_view bytes);

// What a read of a private file found.
struct PrivateRead {
  enum class Found { read, not_regular, open_to_others };
  Found found = Found::read;
  // With open_to_others on Windows: who else has access to it, in words; empty on POSIX,
  // where the file's mode gives group or other some access.
  std::string others;
};

// Opens the file without following a link (a link fails with the number ELOOP) and without
// waiting on a pipe put in its place, and only when it is a regular file that no one else may
// read or write, reads at most count bytes into out (which the caller owns and wipes).
PrivateRead read_private(const std::filesystem::path& path, std::size_t count, std::string& out);

// Adds the line at the end of the file (made when missing, mode 0644 before the process's
// mask, never through a link), first ending a last line left without its line feed, and
// flushes it to the disk.
void append_line_synced(const std::filesystem::path& path, std::string line);

}  // namespace witness::client::platform
