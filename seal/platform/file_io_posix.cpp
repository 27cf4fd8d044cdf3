/*
 * Wraps POSIX file calls thinly and hands a failure back as the errno value it left. Opens, reads,
 * writes, syncs, cuts, mode changes and the taking of a lock go round again on EINTR; calls such
 * as mkdir, unlink and rename are made once. The functions that change or sync files share one
 * process-wide watch, which hears of a change before the system call and of a sync after it.
 * Descriptors passed in stay the caller's to close.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "seal/platform/file_io.h"

namespace seal {
namespace {

// Neither owned nor guarded by a lock: a watch has to outlive its installation, and be swapped
// while no other thread is in these functions.
FileWatch* watching = nullptr;

}  // namespace

FileWatch* watch_files(FileWatch* watch) {
  FileWatch* before = watching;
  watching = watch;
  return before;
}

int open_file(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

IoResult read_some(int fd, char* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

IoResult read_some_at(int fd, char* into, std::size_t size, std::int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

IoResult write_every_byte(int fd, const char* from, std::size_t size) {
  // Told once for the whole write, however many system calls it takes.
  if (watching != nullptr) watching->changing(fd);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, from + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write is carried on from where it stopped: if 4 of 10 bytes went out, the next call
    // offers the last 6. A call that moves 0 bytes ends the loop, which could otherwise spin for
    // ever.
    if (n <= 0) return {done, n < 0 ? errno : EIO};
    done += static_cast<std::size_t>(n);
  }
  return {done, 0};
}

int sync_data(int fd) {
  for (;;) {
    // The watch is told after success alone, so a failed sync never counts as synced.
    if (::fdatasync(fd) == 0) break;
    if (errno != EINTR) return errno;
  }
  if (watching != nullptr) watching->synced(fd);
  return 0;
}

int sync_file(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) break;
    if (errno != EINTR) return errno;
  }
  if (watching != nullptr) watching->synced(fd);
  return 0;
}

int truncate_file(int fd, std::int64_t size) {
  if (watching != nullptr) watching->changing(fd);
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

void rename_entry(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  if (watching != nullptr) watching->renaming(from, to);
  std::filesystem::rename(from, to, ec);
}

void sync_folder_entries(const std::filesystem::path& folder) {
  const int fd = open_file(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    if (::fsync(fd) == 0 || errno != EINTR) break;
  }
  ::close(fd);
  if (watching != nullptr) watching->folder_synced(folder);
}

int lock_now(int fd) {
  for (;;) {
    // The lock belongs to the open file, not the process: a second open of the same file is
    // refused even here, while a duplicated descriptor shares the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int size_of_open_file(int fd, std::int64_t& size) {
  struct stat st;
  // On failure size keeps the value the caller gave it.
  if (::fstat(fd, &st) != 0) return errno;
  size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

int rewind_file(int fd) { return ::lseek(fd, 0, SEEK_SET) < 0 ? errno : 0; }

int seek_file(int fd, std::int64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0; }

int set_file_mode(int fd, unsigned mode) {
  for (;;) {
    if (::fchmod(fd, static_cast<mode_t>(mode)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int make_folder(const std::filesystem::path& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int remove_file_entry(const std::filesystem::path& path) {
  if (watching != nullptr) {
    // The watch is asked before unlink, so a refusal leaves the entry in place.
    if (const int refused = watching->removing(path); refused != 0) return refused;
  }
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::vector<std::string> folder_entry_names(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    ec = std::error_code(errno, std::generic_category());
    return names;
  }
  while (true) {
    // readdir gives null both at the end and on an error; errno cleared before each call tells
    // them apart. Names read before an error are still returned, with ec set.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) ec = std::error_code(errno, std::generic_category());
      return names;
    }
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
}

std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<FolderEntry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    ec = std::error_code(errno, std::generic_category());
    return entries;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) ec = std::error_code(errno, std::generic_category());
      return entries;
    }
    // Copied at once, since the next readdir may overwrite the entry.
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ListedKind kind = ListedKind::unknown;
#if defined(_DIRENT_HAVE_D_TYPE)
    switch (entry->d_type) {
      case DT_UNKNOWN:
        break;
      case DT_LNK:
        kind = ListedKind::link;
        break;
      case DT_DIR:
        kind = ListedKind::folder;
        break;
      case DT_REG:
        kind = ListedKind::file;
        break;
      // Pipes, sockets and devices become other, which keeps unknown for entries the caller has to
      // look at itself.
      default:
        kind = ListedKind::other;
    }
#endif
    entries.push_back(FolderEntry{std::move(name), kind});
  }
}

ThisUser this_user() {
  // One look at the user database per user id for the life of the process: a run asks for
  // its lock folder several times, and each look reads and parses the database again.
  static std::mutex looked_mutex;
  // Kept together with its user id, so a change of effective user brings a new look. A result
  // without a home is kept too.
  static std::optional<ThisUser> looked;
  const uid_t uid = ::geteuid();
  // Held through the look itself, so threads that ask together wait for one answer.
  std::lock_guard<std::mutex> hold(looked_mutex);
  if (looked && looked->id == static_cast<std::uint32_t>(uid)) return *looked;
  ThisUser user;
  user.id = static_cast<std::uint32_t>(uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  int rc;
  // ERANGE means the buffer was too small. It doubles from 16384 up to 1048576 bytes; if that is
  // still too small, rc stays ERANGE and the home is left empty.
  while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0')
    user.home = std::filesystem::path(found->pw_dir);
  looked = user;
  return user;
}

int stop_not_waiting(int fd) {
  // The present flags are read first so that clearing O_NONBLOCK leaves others, such as O_APPEND,
  // as they were.
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0) return errno;
  return ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) == 0 ? 0 : errno;
}

int remove_empty_folder(const std::filesystem::path& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

int move_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (watching != nullptr) watching->renaming(from, to);
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int unlock(int fd) { return ::flock(fd, LOCK_UN) == 0 ? 0 : errno; }

long process_number() { return static_cast<long>(::getpid()); }

bool process_gone(long number) {
  // kill takes 0 and negative numbers as process groups, and a number too big for pid_t would be
  // narrowed to another process's, so neither reaches it.
  if (number <= 0 || number > static_cast<long>(std::numeric_limits<pid_t>::max())) return true;
  // Signal 0 delivers nothing and just tests for the process. EPERM means it exists, hence the
  // test for ESRCH.
  return ::kill(static_cast<pid_t>(number), 0) != 0 && errno == ESRCH;
}

}  // namespace seal
