#pragma once
// Link safety: which names send a reader or writer somewhere else, how a file is made new
// without ever following a link, and how an open file is checked to be the very file its
// name shows. Nothing here follows a link at the name it is given.
//
// Windows marks links, junctions and other redirections as "reparse points" carrying a tag.
// The tag logic is written over a status value so that it can be exercised on any system;
// on POSIX systems a status never carries the reparse bit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "seal/platform/unique_fd.h"

namespace seal {

// Windows reparse tags of a symbolic link and of a junction or mount point.
inline constexpr std::uint32_t SYMLINK_TAG = 0xA000000C;
inline constexpr std::uint32_t MOUNT_POINT_TAG = 0xA0000003;
// The only tags that redirect whoever opens the name.
inline constexpr std::array<std::uint32_t, 2> REDIRECTING_TAGS{SYMLINK_TAG, MOUNT_POINT_TAG};
// The Windows file attribute bit that marks a reparse point.
inline constexpr std::uint32_t REPARSE_POINT = 0x400;

// Advice shared by every refusal of a file that has a second hard link.
inline constexpr std::string_view HARD_LINK_NEXT_STEP =
    "remove the other name that shares this file, or copy the file to a new name and then "
    "rename the copy over the original, then check again";

enum class EntryType { regular, directory, symlink, other };

// What a look at a name (never following it) or at an open descriptor tells.
struct FileStatus {
  EntryType type = EntryType::other;
  std::uint32_t attributes = 0;      // Windows file attributes; 0 where there are none
  std::optional<std::uint32_t> tag;  // the reparse tag, when the status carries one
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;  // number of names the file has
  std::uint32_t mode = 0;   // permission bits (07777)
  std::uint32_t owner = 0;  // user number of the owner
  std::uint64_t size = 0;

  bool same_file(const FileStatus& other) const { return device == other.device && inode == other.inode; }
};

// One entry of the system's directory search for a name (Windows): its attributes and the
// reparse tag the search reports.
struct SearchEntry {
  std::uint32_t attributes = 0;
  std::uint32_t tag = 0;
};
// Looks a name up by directory search; nullopt when the search cannot be made.
using TagSearch = std::function<std::optional<SearchEntry>(const std::filesystem::path&)>;

// Looks at the name without following it. nullopt when nothing is there (or a part of the
// path is not a folder); any other failure is thrown as std::system_error.
std::optional<FileStatus> look(const std::filesystem::path& path);

// The status of an open descriptor; std::system_error on failure.
FileStatus status_of(int fd);

// True when the status carries the reparse point attribute.
bool has_reparse_bit(const FileStatus& status);

// The reparse tag: from the status when it carries one, else from the directory search
// (0 when the entry found has no reparse attribute); nullopt when neither can be had.
std::optional<std::uint32_t> reparse_tag(const std::filesystem::path& path, const FileStatus& status,
                                         const TagSearch& search = {});

// True when the name itself sends whoever opens it somewhere else: a symbolic link, a
// junction or mount point, or a reparse point whose tag cannot be read. Other reparse
// points (cloud placeholders, deduplicated files) read as plain files and do not redirect.
// Never follows the name; false when nothing is there. With a status given, that status is
// used instead of a fresh look.
bool redirects(const std::filesystem::path& path, const FileStatus* status = nullptr, const TagSearch& search = {});

// The broad link test: a symbolic link, or any reparse point at all.
bool is_link_status(const FileStatus& status);

// A descriptor open to write on a file made new at path, with the mode (the process's
// umask applies): never over anything already at the name (std::errc::file_exists for a
// file, a folder or a link, dangling or not) and never through a link there. Other
// failures are the system's own, as std::system_error.
UniqueFd open_new(const std::filesystem::path& path, unsigned mode = 0644);

// True when the descriptor is a plain file with exactly one name and is the very file the
// name shows, with no link of any kind at the name. Any failure to look gives false.
bool made_here(int fd, const std::filesystem::path& path);

// True when the name (looked at without following it) shows the very file open at fd;
// false when nothing is there, another file is, or either look fails.
bool name_shows(const std::filesystem::path& path, int fd);

// How many names the open file has; std::system_error when it cannot be told.
std::uint64_t link_count(int fd);

// Opens a file to read, never through a link at the name and never waiting on a device or
// pipe there, neither at the open nor at a read of one (such a read fails or gives nothing
// rather than wait). Failures are the system's own (a link at the name fails with ELOOP).
UniqueFd open_to_read(const std::filesystem::path& path);
// The same, but an empty handle when nothing is at the name.
UniqueFd open_to_read_if_there(const std::filesystem::path& path);
// The same open for a caller that reads the file to its end and closes it, and hands the
// handle to nothing else: the no-wait flag is left on, which reads of a plain file never heed
// and which keeps a read of a pipe or device from waiting as above; two calls fewer.
UniqueFd open_to_read_through(const std::filesystem::path& path);

// Reads at most cap bytes from the descriptor's current position; std::system_error on a
// read failure.
std::string read_at_most(int fd, std::size_t cap);

// Reads every byte from the descriptor's current position to its end; std::system_error on
// a read failure.
std::string read_whole(int fd);

// Writes every byte; std::system_error on failure.
void write_all(int fd, std::string_view bytes);

// Writes every byte, then flushes the file to disk; std::system_error on failure.
void write_all_and_sync(int fd, std::string_view bytes);

// Makes a change of names in the folder durable. A folder that cannot be opened or synced
// is passed over silently; nothing is done on systems without folder sync.
void sync_folder(const std::filesystem::path& folder);

// The path with every link on it resolved, as far as it exists, the rest joined on
// lexically; absolute, with no trailing separator.
std::filesystem::path real_path(const std::filesystem::path& path);

// The system's text for an error code, as people read it ("No such file or directory").
std::string error_text(const std::error_code& code);

// True when the path names a folder, through any links; false when it names none or cannot be
// looked at.
bool names_a_folder(const std::filesystem::path& path);

}  // namespace seal
