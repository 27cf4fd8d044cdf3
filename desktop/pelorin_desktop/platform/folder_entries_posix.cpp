#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

EntryLook from_stat(const struct stat& st) {
  EntryLook look;
  if (S_ISREG(st.st_mode)) {
    look.kind = EntryLook::Kind::plain;
  } else if (S_ISDIR(st.st_mode)) {
    look.kind = EntryLook::Kind::folder;
  } else if (S_ISLNK(st.st_mode)) {
    look.kind = EntryLook::Kind::link;
  }
  look.device = static_cast<std::uint64_t>(st.st_dev);
  look.file_id = static_cast<std::uint64_t>(st.st_ino);
  look.links = static_cast<std::uint64_t>(st.st_nlink);
  look.size = static_cast<std::int64_t>(st.st_size);
  look.modified_ns = nanoseconds(st.st_mtim);
  look.changed_ns = nanoseconds(st.st_ctim);
  return look;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFolder OpenFolder::at(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ec = last_error();
  return OpenFolder(fd);
}

OpenFolder OpenFolder::sub(const std::string& name, std::error_code& ec) const {
  ec.clear();
  int fd;
  do {
    fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ec = last_error();
  return OpenFolder(fd);
}

std::vector<std::string> OpenFolder::names(std::error_code& ec) const {
  ec.clear();
  std::vector<std::string> names;
  // The listing gets a descriptor of its own, read from the start, so this one stays usable.
  const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    ec = last_error();
    return names;
  }
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ec = last_error();
    ::close(listing);
    return names;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) ec = last_error();
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<EntryLook> OpenFolder::look(const char* name, std::error_code& ec) const {
  ec.clear();
  struct stat st;
  if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) ec = last_error();
    return std::nullopt;
  }
  return from_stat(st);
}

bool OpenFolder::leads_to_folder(const char* name) const {
  struct stat st;
  return ::fstatat(fd_, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

std::optional<EntryLook> look_at(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) ec = last_error();
    return std::nullopt;
  }
  return from_stat(st);
}

namespace {

// A failed look that says only that nothing is there to be followed to.
bool nothing_followed(int e) {
  return e == ENOENT || e == ENOTDIR || e == EBADF || e == ELOOP || e == ENAMETOOLONG || e == EINVAL;
}

}  // namespace

std::optional<EntryLook> look_following(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (!nothing_followed(errno)) ec = last_error();
    return std::nullopt;
  }
  return from_stat(st);
}

std::optional<EntryLook> look_at_in(const OpenFolder& folder, const char* name, const std::filesystem::path& path,
                                    std::error_code& ec) {
  if (folder.fd_ < 0) return look_at(path, ec);
  return folder.look(name, ec);
}

std::optional<EntryLook> look_following_in(const OpenFolder& folder, const char* name,
                                           const std::filesystem::path& path, std::error_code& ec) {
  if (folder.fd_ < 0) return look_following(path, ec);
  ec.clear();
  struct stat st;
  if (::fstatat(folder.fd_, name, &st, 0) != 0) {
    if (!nothing_followed(errno)) ec = last_error();
    return std::nullopt;
  }
  return from_stat(st);
}

EntryLook look_open(int fd, std::error_code& ec) {
  ec.clear();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
    return {};
  }
  return from_stat(st);
}

ReadHandle::~ReadHandle() {
  if (fd_ >= 0) ::close(fd_);
}

ReadHandle::ReadHandle(ReadHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadHandle& ReadHandle::operator=(ReadHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadHandle ReadHandle::open(const std::filesystem::path& path, std::error_code& ec, bool follow) {
  ec.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ec = last_error();
  return ReadHandle(fd);
}

ReadHandle ReadHandle::open_in(const OpenFolder& folder, const char* name, const std::filesystem::path& path,
                               std::error_code& ec, bool follow) {
  if (folder.fd_ < 0) return open(path, ec, follow);
  ec.clear();
  int fd;
  do {
    fd = ::openat(folder.fd_, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ec = last_error();
  return ReadHandle(fd);
}

namespace {
constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
}  // namespace

// A fresh room filled one 4 KiB page fault at a time costs, for a ledger of megabytes, more
// than reading it: the huge pages that lie whole within a room are asked for as huge pages.
void prefer_large_pages(const void* start, std::size_t bytes) {
  if (bytes < HUGE_PAGE) return;
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t from = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t to = (at + bytes) & ~(HUGE_PAGE - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

namespace {

void room_in_large_pages(std::string& room) { prefer_large_pages(room.data(), room.capacity()); }

}  // namespace

void read_whole_bounded(int fd, std::size_t most, std::string& into, std::error_code& ec, const EntryLook* opened) {
  ec.clear();
  into.clear();
  // A plain file's size as looked at: the room to read it in one go, and the length past which
  // a read that comes back short is at the file's end.
  std::optional<std::int64_t> plain_size;
  if (opened != nullptr) {
    if (opened->kind == EntryLook::Kind::plain) plain_size = opened->size;
  } else if (struct stat st; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    plain_size = static_cast<std::int64_t>(st.st_size);
  }
  const auto too_large = [&] {
    ec = std::make_error_code(std::errc::file_too_large);
    into.clear();
  };
  if (plain_size && static_cast<std::uint64_t>(*plain_size) > most) return too_large();
  // One byte past the bound is the most ever read: it tells a file that passes the bound.
  const std::size_t cap = most == ANY_SIZE ? ANY_SIZE : most + 1;
  std::size_t room = 4096;
  if (plain_size && *plain_size > 0) room = static_cast<std::size_t>(*plain_size) + 1;
  room = std::min(room, cap);
  std::size_t got = 0;
  if (room > into.capacity()) {
    // A room of a huge page or more is made one huge page larger, so that at least one whole
    // huge page lies within it wherever it starts.
    into.reserve(room >= HUGE_PAGE && room <= ANY_SIZE - HUGE_PAGE ? room + HUGE_PAGE : room);
    room_in_large_pages(into);
  }
  into.resize(room);
  for (;;) {
    if (got == into.size()) {
      if (got >= cap) return too_large();
      into.resize(got > cap / 2 ? cap : std::min(cap, got * 2));
    }
    const std::size_t asked = into.size() - got;
    const ssize_t n = ::pread(fd, into.data() + got, asked, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      into.clear();
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // A plain file gives fewer bytes than asked only at its end: once its looked-at size is
    // read, a short read needs no further read to find the end. A size of 0 proves nothing (the
    // system's own files say 0 and hold bytes).
    if (plain_size && *plain_size > 0 && static_cast<std::size_t>(n) < asked &&
        got >= static_cast<std::size_t>(*plain_size))
      break;
  }
  if (got > most) return too_large();
  into.resize(got);
}

void ReadHandle::read_all(std::string& into, std::size_t most, std::error_code& ec, const EntryLook* opened) const {
  read_whole_bounded(fd_, most, into, ec, opened);
}

bool is_too_large(const std::error_code& ec) { return ec == std::errc::file_too_large; }

std::size_t ReadHandle::read_at(std::int64_t offset, char* into, std::size_t size, std::error_code& ec) const {
  ec.clear();
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, into + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      return got;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool is_link_error(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

}  // namespace desktop
