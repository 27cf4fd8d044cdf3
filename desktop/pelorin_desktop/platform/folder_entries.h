#pragma once
// Folders opened once and looked into by name, for walks that run every few seconds: each
// entry is looked at relative to its open folder, never following a link at the name, and a
// subfolder is entered only when it is a folder and no link. Failures are the system's own,
// as std::system_error naming the path.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace desktop {

// What one look at a name says. On Windows the attributes carry the reparse-point bit; here
// they are always 0.
struct EntryLook {
  enum class Kind : std::uint8_t { plain, folder, link, other };
  Kind kind = Kind::other;
  std::uint32_t attributes = 0;
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  std::uint64_t links = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
};

class ReadHandle;

// One folder held open.
class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // The folder at path, as the system finds it (a link to it is followed).
  static OpenFolder at(const std::filesystem::path& path, std::error_code& ec);
  // A subfolder of this one by name, never through a link at the name.
  OpenFolder sub(const std::string& name, std::error_code& ec) const;

  explicit operator bool() const { return fd_ >= 0; }
  // The entry names, "." and ".." left out, in the system's order.
  std::vector<std::string> names(std::error_code& ec) const;
  // The entry at name (one name, or a relative path of several), never following a link
  // there; none when nothing is there or a part on the way is not a folder.
  std::optional<EntryLook> look(const char* name, std::error_code& ec) const;
  // Whether the link at name leads to a folder (false when it leads nowhere).
  bool leads_to_folder(const char* name) const;

 private:
  friend class ReadHandle;
  friend std::optional<EntryLook> look_at_in(const OpenFolder&, const char*, const std::filesystem::path&,
                                             std::error_code&);
  friend std::optional<EntryLook> look_following_in(const OpenFolder&, const char*, const std::filesystem::path&,
                                                    std::error_code&);
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A file opened to read, never through a link at its last name (that fails with ELOOP) and
// never waiting on a pipe or a device there, at the open or at a read.
class ReadHandle {
 public:
  ReadHandle() = default;
  ~ReadHandle();
  ReadHandle(ReadHandle&& other) noexcept;
  ReadHandle& operator=(ReadHandle&& other) noexcept;
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  // follow: a link at the last name is followed (the open still never waits).
  static ReadHandle open(const std::filesystem::path& path, std::error_code& ec, bool follow = false);
  // The same open of the file at name (a relative path of one or more names) within an open
  // folder, whose whole path is path: the system looks up only the names after the folder.
  // Where the system opens no name relative to a folder, path is opened.
  static ReadHandle open_in(const OpenFolder& folder, const char* name, const std::filesystem::path& path,
                            std::error_code& ec, bool follow = false);
  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Every byte from the start into into, as read_whole_bounded reads it, when the file holds at
  // most `most` bytes.
  void read_all(std::string& into, std::size_t most, std::error_code& ec, const EntryLook* opened = nullptr) const;
  // Up to size bytes from offset into into; how many were read (0 at the end).
  std::size_t read_at(std::int64_t offset, char* into, std::size_t size, std::error_code& ec) const;

 private:
  explicit ReadHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The bound of a whole read that takes every byte whatever the file's size: only for the files
// whose every byte must be read (an engine file and its sealed copy in a seal pass, the ledger).
inline constexpr std::size_t ANY_SIZE = static_cast<std::size_t>(-1);

// Every byte of the open file fd from its start into into (its room reused), replacing what it
// held, when the file holds at most `most` bytes. A plain file whose size already passes the
// bound is refused before a byte is read, and never more than most + 1 bytes are read, so a file
// that grows while it is read, or whose size says nothing, is refused too: ec is then
// std::errc::file_too_large and into is empty. opened: the look at this open file the caller has
// just taken (look_open), so it is not taken again.
void read_whole_bounded(int fd, std::size_t most, std::string& into, std::error_code& ec,
                        const EntryLook* opened = nullptr);

// Whether ec says a bounded read found the file larger than its bound.
bool is_too_large(const std::error_code& ec);

// The entry at path, never following a link there; none when nothing is there or a part on
// the way is not a folder. Other failures in ec.
std::optional<EntryLook> look_at(const std::filesystem::path& path, std::error_code& ec);

// The entry at path following links: none when nothing is there, a part on the way is not a
// folder, links go round too many times, or the system refuses the name's form. Other
// failures in ec.
std::optional<EntryLook> look_following(const std::filesystem::path& path, std::error_code& ec);

// look_at and look_following of the entry at name within an open folder, whose whole path is
// path, as ReadHandle::open_in opens it.
std::optional<EntryLook> look_at_in(const OpenFolder& folder, const char* name, const std::filesystem::path& path,
                                    std::error_code& ec);
std::optional<EntryLook> look_following_in(const OpenFolder& folder, const char* name,
                                           const std::filesystem::path& path, std::error_code& ec);

// The open file's look.
EntryLook look_open(int fd, std::error_code& ec);

// Whether ec says the name is a link that was not followed.
bool is_link_error(const std::error_code& ec);

// Asks for a large room of memory not touched yet to be given in large pages where the system
// allows it: a fresh room is otherwise given one small page, and one fault, at a time. A hint
// only: nothing is changed that the program can see.
void prefer_large_pages(const void* start, std::size_t bytes);

}  // namespace desktop
