#pragma once
// The file layer: the few calls on an open file the library makes, each one retrying a call a
// signal interrupted, here and nowhere else. Each gives the system's error number instead of
// throwing, so every caller keeps its own sentence for a failure. The POSIX implementation is
// file_io_posix.cpp; the Windows one, behind this same header, is file_io_windows.cpp.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace seal {

// How many bytes a call moved, and the system's error number (0 when there was none).
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
};

// The file at path opened with the system's open flags and, when it is made, mode; -1 with
// errno set when it cannot be.
int open_file(const std::filesystem::path& path, int flags, unsigned mode = 0);
// Up to size bytes from the file's current place; 0 bytes at its end.
IoResult read_some(int fd, char* into, std::size_t size);
// Up to size bytes from offset, the file's place untouched; 0 bytes at its end.
IoResult read_some_at(int fd, char* into, std::size_t size, std::int64_t offset);
// Every byte, unless an error stops it: then the bytes written before it and the error. A
// write that moves nothing counts as EIO.
IoResult write_every_byte(int fd, const char* from, std::size_t size);
// The file's bytes on disk (not every detail of its listing): 0, or the error.
int sync_data(int fd);
// The whole file on disk, its listing's details included: 0, or the error.
int sync_file(int fd);
// The open file cut back to size bytes: 0, or the error.
int truncate_file(int fd, std::int64_t size);
// An exclusive lock on the whole open file, taken without waiting: 0 when had, EWOULDBLOCK
// when another open file holds it, else the error.
int lock_now(int fd);
// The lock lock_now took let go: 0, or the error.
int unlock(int fd);
// This process's number.
long process_number();
// Whether no process of this number runs on this computer now. A number whose process this
// one may not look at counts as running.
bool process_gone(long number);
// The entry at from given the name to, replacing what stood there; the folder still has to
// be synced for the new name to last.
void rename_entry(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
// The folder's entries on disk; a folder that cannot be opened is passed over.
void sync_folder_entries(const std::filesystem::path& folder);
// The open file's size in bytes into size: 0, or the error.
int size_of_open_file(int fd, std::int64_t& size);
// The open file's place moved back to its first byte: 0, or the error.
int rewind_file(int fd);
// The open file's place moved to offset bytes from its start: 0, or the error.
int seek_file(int fd, std::int64_t offset);
// The open file's permission bits set to exactly mode, whatever the umask left: 0, or the error.
int set_file_mode(int fd, unsigned mode);
// A new folder at path with mode (less the umask): 0, or the error (EEXIST when something
// already stands there).
int make_folder(const std::filesystem::path& path, unsigned mode);
// The entry at path (not a folder) removed: 0, or the error (ENOENT when there is none).
int remove_file_entry(const std::filesystem::path& path);
// The open file's writes made to wait again as for any plain file (its opening asked not to
// wait, so that opening a pipe could not hang): 0, or the error.
int stop_not_waiting(int fd);
// The empty folder at path removed: 0, or the error.
int remove_empty_folder(const std::filesystem::path& path);
// The entry at from given the name to, replacing a file there (the caller syncs both folders);
// a watch sees it as a rename: 0, or the error.
int move_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// The names in a folder, "." and ".." left out, in the order the system gives them; ec holds
// the error when the folder cannot be opened or read to its end.
std::vector<std::string> folder_entry_names(const std::filesystem::path& folder, std::error_code& ec);
// The same entries, each with what the listing says it is, never followed: a walk that needs
// only that spares a look at every entry. unknown where the listing does not say (some file
// systems, and Windows, where a junction lists as a folder): the caller looks at the entry.
enum class ListedKind { unknown, link, folder, file, other };
struct FolderEntry {
  std::string name;
  ListedKind kind = ListedKind::unknown;
};
std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder, std::error_code& ec);
// The user this process acts as: its number, and its home folder as the system's user list
// gives it (none when the list has no usable entry for it).
struct ThisUser {
  std::uint32_t id = 0;
  std::optional<std::filesystem::path> home;
};
ThisUser this_user();

// What a test sees of every change the file layer makes, before it is made: a write or cut of
// an open file's bytes, a rename, a removal, and each sync that makes them last. A simulated power cut
// uses it to drop what was never synced. None is watching unless a test installs one.
class FileWatch {
 public:
  virtual ~FileWatch() = default;
  virtual void changing(int fd) = 0;
  virtual void synced(int fd) = 0;
  virtual void renaming(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void folder_synced(const std::filesystem::path& folder) = 0;
  // An entry about to be removed: 0 lets the removal go on; an error fails it with that error
  // and leaves the entry, as a file another program holds open does on some systems.
  virtual int removing(const std::filesystem::path& path) {
    (void)path;
    return 0;
  }
};
// Installs watch (nullptr: none) and gives the one it replaces.
FileWatch* watch_files(FileWatch* watch);

}  // namespace seal
