#include "seal/platform/link_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "seal/platform/file_io.h"

namespace seal {
namespace {

[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

FileStatus from_stat(const struct stat& st) {
  FileStatus s;
  if (S_ISREG(st.st_mode)) {
    s.type = EntryType::regular;
  } else if (S_ISDIR(st.st_mode)) {
    s.type = EntryType::directory;
  } else if (S_ISLNK(st.st_mode)) {
    s.type = EntryType::symlink;
  } else {
    s.type = EntryType::other;
  }
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.links = static_cast<std::uint64_t>(st.st_nlink);
  s.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  s.owner = static_cast<std::uint32_t>(st.st_uid);
  s.size = static_cast<std::uint64_t>(st.st_size);
  return s;
}

}  // namespace

std::optional<FileStatus> look(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_errno("cannot look at", path);
  }
  return from_stat(st);
}

FileStatus status_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  return from_stat(st);
}

bool has_reparse_bit(const FileStatus& status) { return (status.attributes & REPARSE_POINT) != 0; }

std::optional<std::uint32_t> reparse_tag(const std::filesystem::path& path, const FileStatus& status,
                                         const TagSearch& search) {
  if (status.tag) return status.tag;
  if (!search) return std::nullopt;
  std::optional<SearchEntry> entry = search(path);
  if (!entry) return std::nullopt;
  if ((entry->attributes & REPARSE_POINT) == 0) return 0u;
  return entry->tag;
}

bool redirects(const std::filesystem::path& path, const FileStatus* status, const TagSearch& search) {
  std::optional<FileStatus> looked;
  if (status == nullptr) {
    looked = look(path);
    if (!looked) return false;
    status = &*looked;
  }
  if (status->type == EntryType::symlink) return true;
  if (!has_reparse_bit(*status)) return false;
  std::optional<std::uint32_t> tag = reparse_tag(path, *status, search);
  // A tag that cannot be read cannot be shown harmless.
  if (!tag) return true;
  return std::find(REDIRECTING_TAGS.begin(), REDIRECTING_TAGS.end(), *tag) != REDIRECTING_TAGS.end();
}

bool is_link_status(const FileStatus& status) { return status.type == EntryType::symlink || has_reparse_bit(status); }

UniqueFd open_new(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL with O_CREAT fails on anything at the name, a dangling symbolic link included,
  // so nothing is ever made at a link's far end.
  const int fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw_errno("cannot make", path);
  return UniqueFd(fd);
}

bool made_here(int fd, const std::filesystem::path& path) {
  try {
    FileStatus open_file = status_of(fd);
    std::optional<FileStatus> named = look(path);
    if (!named) return false;
    return open_file.type == EntryType::regular && open_file.links == 1 && !is_link_status(*named) &&
           named->type == EntryType::regular && named->same_file(open_file);
  } catch (const std::system_error&) {
    return false;
  }
}

bool name_shows(const std::filesystem::path& path, int fd) {
  try {
    std::optional<FileStatus> named = look(path);
    return named && !is_link_status(*named) && named->same_file(status_of(fd));
  } catch (const std::system_error&) {
    return false;
  }
}

std::uint64_t link_count(int fd) { return status_of(fd).links; }

UniqueFd open_to_read_through(const std::filesystem::path& path) {
  const int fd = open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw_errno("cannot open", path);
  return UniqueFd(fd);
}

UniqueFd open_to_read(const std::filesystem::path& path) {
  UniqueFd owned = open_to_read_through(path);
  // The no-wait flag guards the open itself; reads of a plain file never wait, so it is
  // taken off only there. On a pipe or a device it stays, so no read can wait either.
  struct stat st {};
  // Of the flags this open set, the no-wait flag is the only one a later change can touch, so
  // clearing every changeable flag clears just it, with no call to ask for them first.
  if (::fstat(owned.get(), &st) == 0 && S_ISREG(st.st_mode)) ::fcntl(owned.get(), F_SETFL, 0);
  return owned;
}

UniqueFd open_to_read_if_there(const std::filesystem::path& path) {
  try {
    return open_to_read(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return UniqueFd();
    throw;
  }
}

std::string read_at_most(int fd, std::size_t cap) {
  // The room grows with what the file holds, not to the cap at once: a cap of a megabyte over
  // a file of a few hundred bytes would have every page of that megabyte filled for nothing.
  // A plain file says how much it holds: room for all of it and one byte more takes it in one
  // read and sees its end in the next, where growing the room would copy what was read.
  constexpr std::size_t FIRST_ROOM = 65536;
  std::size_t room = FIRST_ROOM;
  std::int64_t size = 0;
  if (size_of_open_file(fd, size) == 0 && size > 0) room = static_cast<std::size_t>(size) + 1;
  std::string out(std::min(cap, room), '\0');
  std::size_t got = 0;
  while (got < cap) {
    if (got == out.size()) out.resize(std::min(cap, out.size() * 2));
    const IoResult r = read_some(fd, out.data() + got, out.size() - got);
    if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "read");
    if (r.bytes == 0) break;
    got += r.bytes;
  }
  out.resize(got);
  return out;
}

std::string read_whole(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    const IoResult r = read_some(fd, buf, sizeof buf);
    if (r.error != 0) throw std::system_error(r.error, std::generic_category(), "read");
    if (r.bytes == 0) return out;
    out.append(buf, r.bytes);
  }
}

void write_all(int fd, std::string_view bytes) {
  const IoResult wrote = write_every_byte(fd, bytes.data(), bytes.size());
  if (wrote.error != 0) throw std::system_error(wrote.error, std::generic_category(), "write");
}

void write_all_and_sync(int fd, std::string_view bytes) {
  write_all(fd, bytes);
  if (const int e = sync_file(fd); e != 0) throw std::system_error(e, std::generic_category(), "fsync");
}

void sync_folder(const std::filesystem::path& folder) { sync_folder_entries(folder); }

std::filesystem::path real_path(const std::filesystem::path& path) {
  std::string text = std::filesystem::weakly_canonical(std::filesystem::absolute(path)).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string error_text(const std::error_code& code) { return code.message(); }

bool names_a_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace seal
