/*
 * Wraps the system's file calls for reading, appending, replacing, locking and listing. Failures
 * are reported in different ways: one group of functions throws system_error through fail, another
 * throws FileFault with a kind, and read_entry returns the outcome as a value. Small owner types
 * close descriptors when a step throws. Where data must last, the order is to write everything,
 * flush, and only then close or rename.
 */
#include "witness/lib/platform/platform_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <system_error>

namespace witness::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// Closes a descriptor when the scope ends.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failure (a deferred write error shows here).
  void close_checked(const std::string& what) {
    int fd = fd_;
    // Cleared before closing, so the destructor cannot close the same number again after it may
    // have been given to another file.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(errno, what);
  }

 private:
  int fd_;
};

// Retries only when a signal interrupts the open. Other failures return a negative descriptor with
// errno still set for the caller to read.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

[[noreturn]] void read_failed(int error) {
  const char* text = error != 0 ? std::strerror(error) : nullptr;
  throw ReadFailed(text != nullptr && *text != '\0' ? text : "unknown error");
}

}  // namespace

// Reads at most one byte more than cap, so a result longer than cap tells the caller that the file
// is too large. With cap 10, a file of 50 bytes gives 11.
std::string read_capped(const std::filesystem::path& path, std::size_t cap) {
  // Cleared so that a failure which sets no errno is reported as "unknown error" and not with a
  // leftover code.
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
  if (!file) read_failed(errno);
  std::string out;
  char buffer[65536];
  while (out.size() <= cap) {
    const std::size_t want = std::min(sizeof buffer, cap + 1 - out.size());
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, want, file.get());
    out.append(buffer, got);
    // A short read means either the end of the file or an error, and only ferror tells them apart.
    if (got < want) {
      if (std::ferror(file.get())) read_failed(errno);
      break;
    }
  }
  return out;
}

// With new_file the file must not exist yet, and FileExists says that it did. Otherwise the line
// goes to the existing file, or to one made here. A symbolic link as the last part of the path is
// refused.
void append_line(const std::filesystem::path& path, std::string_view bytes, bool new_file) {
  const std::string name = path.string();
  const int append = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  bool created = false;
  int fd = -1;
  if (new_file) {
    // O_EXCL makes the test and the creation one step, so of two writers only one can create the
    // file.
    fd = open_retrying(name.c_str(), append | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) throw FileExists(path);
      fail(errno, "could not create " + name);
    }
    created = true;
  } else {
    fd = open_retrying(name.c_str(), append);
    if (fd < 0 && errno == ENOENT) {
      fd = open_retrying(name.c_str(), append | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        created = true;
      } else if (errno == EEXIST) {
        // Made by another writer in the meantime: add to that file.
        fd = open_retrying(name.c_str(), append);
      }
    }
    if (fd < 0) fail(errno, "could not open " + name + " to append");
  }
  Fd file(fd);
  std::size_t done = 0;
  // A write may take only part of the bytes, so the loop goes on from where the last one stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, "could not write " + name);
    }
    if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error), "the log write made no progress");
    done += static_cast<std::size_t>(n);
  }
  // Must come before the close and must succeed, or the caller would take a line for stored that
  // is still only in memory.
  if (::fsync(file.get()) != 0) fail(errno, "could not flush " + name + " to disk");
  file.close_checked("could not close " + name);
  // A new file's name is an entry in its folder, which the file's own flush need not cover. A bare
  // name such as "log" has no parent part, so the current folder is flushed.
  if (created) sync_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

void sync_folder(const std::filesystem::path& folder) {
  const std::string name = folder.string();
  int fd = open_retrying(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(errno, "could not open the folder " + name);
  Fd dir(fd);
  if (::fsync(dir.get()) != 0) {
    int err = errno;
    // File systems that cannot flush a folder say so; that is not a failure of ours.
    if (err != EINVAL && err != ENOTSUP && err != EBADF && err != EACCES && err != EPERM) {
      fail(err, "could not flush the folder " + name);
    }
  }
}

void make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::system_error(ec, "could not make the folder " + folder.string());
  if (!std::filesystem::is_directory(folder, ec)) {
    throw std::system_error(std::make_error_code(std::errc::not_a_directory), folder.string());
  }
}

// Compares resolved paths part by part and not as text, so /data2 is not inside /data, while a
// folder does lie inside itself. Parts of the path that do not exist yet are allowed.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto real = [&ec](const std::filesystem::path& p) {
    std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    return std::filesystem::weakly_canonical(absolute, ec);
  };
  const std::filesystem::path inner = real(path);
  const std::filesystem::path outer = real(folder);
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Looks at the entry itself, so for a symbolic link this is the link's own size. Nullopt means
// missing, which differs from an empty file's 0.
std::optional<std::uint64_t> size_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(errno, "could not look at " + path.string());
  }
  return static_cast<std::uint64_t>(st.st_size);
}

// A link whose target is gone still counts as something. A path that runs through a plain file,
// which gives ENOTDIR, counts as nothing there.
bool anything_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  fail(errno, "could not look at " + path.string());
}

// A symbolic link is not a plain file here, even when it points to one.
bool is_plain_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    fail(errno, "could not look at " + path.string());
  }
  return S_ISREG(st.st_mode);
}

namespace {

// Reads up to count bytes at offset into out; returns false when the file is missing.
bool read_range(const std::filesystem::path& path, std::uint64_t offset, std::optional<std::uint64_t> count,
                std::string& out) {
  int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    fail(errno, "could not open " + path.string());
  }
  Fd file(fd);
  out.clear();
  if (!count) {
    struct stat st {};
    // The size only sets aside memory. The loop still reads until the file ends, so a file that
    // changes in length is read as it is found.
    if (::fstat(file.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  } else {
    out.reserve(static_cast<std::size_t>(*count));
  }
  char buffer[65536];
  std::uint64_t at = offset;
  for (;;) {
    std::size_t want = sizeof buffer;
    if (count) {
      // What is still owed limits each read: a count of 100000 is asked for as 65536 and then
      // 34464 when the reads come back full.
      std::uint64_t left = *count - out.size();
      if (left == 0) break;
      if (left < want) want = static_cast<std::size_t>(left);
    }
    ssize_t n = ::pread(file.get(), buffer, want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, "could not read " + path.string());
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::string out;
  if (!read_range(path, 0, std::nullopt, out)) return std::nullopt;
  return out;
}

// A range that runs past the end gives fewer bytes and no error: 100 bytes from offset 950 of a
// 1000-byte file gives 50. Nullopt means only that the file is missing, so callers must check the
// length.
std::optional<std::string> read_at(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t count) {
  std::string out;
  if (!read_range(path, offset, count, out)) return std::nullopt;
  return out;
}

// A missing folder gives the same empty list as an empty one. Names come in the order the system
// returns them, so sort them where order matters.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return names;
    fail(errno, "could not list " + folder.string());
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Waits until the lock is granted. Each object opens the file for itself, so two exclusive locks
// on one path also keep each other out within a single process. The lock file stays in place after
// release.
FileLock::FileLock(const std::filesystem::path& path, bool shared) : fd_(-1) {
  fd_ = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) fail(errno, "could not open the lock file " + path.string());
  for (;;) {
    if (::flock(fd_, shared ? LOCK_SH : LOCK_EX) == 0) return;
    if (errno == EINTR) continue;
    // Saved because close may change errno. The descriptor is closed by hand, since a destructor
    // does not run when its constructor throws.
    int err = errno;
    ::close(fd_);
    fail(err, "could not lock " + path.string());
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

namespace {

std::string error_text(int error_number) { return std::strerror(error_number); }

void write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
    if (n == 0) throw FileFault(FileFault::Kind::cannot_write, "the write made no progress");
    done += static_cast<std::size_t>(n);
  }
}

// Closes on every way out, throws included. The result of the close is not looked at, so the
// writers below flush first and learn of errors there.
struct PlainFd {
  int fd;
  ~PlainFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Any failure gives nullopt, not only a missing file. The time is one number of nanoseconds: 5
// seconds and 7 nanoseconds become 5000000007.
std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  FileIdentity id;
  id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

std::string read_regular(const fs::path& path, std::size_t cap) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The type is then tested
  // on the open descriptor, so the file tested is the one that is read.
  PlainFd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    int err = errno;
    throw FileFault(err == ENOENT ? FileFault::Kind::missing : FileFault::Kind::cannot_open, error_text(err));
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throw FileFault(FileFault::Kind::cannot_open, error_text(errno));
  if (!S_ISREG(st.st_mode)) throw FileFault(FileFault::Kind::not_regular, "is not a regular file");
  // Refuses a large file before reading it; a file of exactly cap bytes passes.
  if (static_cast<std::uint64_t>(st.st_size) > cap)
    throw FileFault(FileFault::Kind::too_large, "the file is too large");
  std::string out;
  char buf[16384];
  while (true) {
    auto n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFault(FileFault::Kind::cannot_open, error_text(errno));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The file may grow while it is read; the cap holds for what is read.
    if (out.size() > cap) throw FileFault(FileFault::Kind::too_large, "the file is too large");
  }
  return out;
}

void append_synced(const fs::path& path, std::string_view bytes) {
  PlainFd f{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
  write_all(f.fd, bytes);
  if (::fsync(f.fd) != 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
}

// Readers of path see either the old contents or the new ones in full, because the bytes go to a
// second file that then takes over the name. That file lies in the same folder, since a rename
// cannot cross file systems.
void replace_file(const fs::path& path, std::string_view bytes) {
  fs::path temp = path;
  // For a.json in process 42 this gives a.json.new-42. A leftover of that name is removed next, or
  // the exclusive create would fail.
  temp += ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  {
    PlainFd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (f.fd < 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
    write_all(f.fd, bytes);
    // Flushed before the rename, so that a crash cannot leave the name on a file whose bytes never
    // reached the disk.
    if (::fsync(f.fd) != 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw FileFault(FileFault::Kind::cannot_write, error_text(err));
  }
}

fs::path make_private_folder(const fs::path& root, const std::string& prefix) {
  // mkdtemp writes the chosen letters over the six X in this string, so it must be writable and
  // afterwards holds the real path.
  std::string pattern = (root / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
  return fs::path(pattern);
}

namespace {

std::string entry_reason(int error_number) {
  const char* text = std::strerror(error_number);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("cannot be opened");
}

}  // namespace

// What the text in the result means depends on the kind: the contents for a file, the reason for
// an unreadable one, the cap in digits for one too large, and nothing for a folder. Symbolic links
// are followed.
FileEntry read_entry(const std::filesystem::path& path, std::size_t cap) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return FileEntry{FileEntry::Kind::folder, {}};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileEntry{FileEntry::Kind::unreadable, entry_reason(errno)};
  struct stat st {};
  // An early way out for regular files only. For other kinds the reported size may say nothing, so
  // the reading loop has to apply the cap.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > cap) {
    ::close(fd);
    return FileEntry{FileEntry::Kind::too_large, std::to_string(cap)};
  }
  std::string out;
  char buf[65536];
  while (out.size() <= cap) {
    std::size_t want = std::min(sizeof buf, cap + 1 - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return FileEntry{FileEntry::Kind::unreadable, entry_reason(err)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The loop may read one byte past cap, and that byte is the proof that the file is larger.
  if (out.size() > cap) return FileEntry{FileEntry::Kind::too_large, std::to_string(cap)};
  return FileEntry{FileEntry::Kind::file, std::move(out)};
}

}  // namespace witness::platform
