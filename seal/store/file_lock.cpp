#include "seal/store/file_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "seal/core/refused.h"
#include "seal/platform/close_wait.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/unique_fd.h"
#include "seal/store/lock_folders.h"

namespace seal {
namespace {

constexpr double MAX_POLL_SECONDS = 0.002;
// The longest a waiter that is told of closes waits between tries: a holder that lets go
// without a close (one whose open file a child of it shares) is still seen soon.
constexpr double WATCHED_WAIT_SECONDS = 0.01;

// True when had, false when another open of the file holds it.
bool try_lock(int fd) {
  const int e = lock_now(fd);
  if (e == 0) return true;
  if (e == EWOULDBLOCK) return false;
  throw std::system_error(e, std::generic_category(), "flock");
}

// The lock file open, or -1 with errno set. The open never waits on a pipe or a device
// planted at the name, and anything but a plain file there is refused: a lock is only ever
// taken on a file the lock's own code made.
int open_lock_file(const std::filesystem::path& path, int flags) {
  const int fd = open_file(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  // A folder, a link (the no-follow open) or a socket at the name fails the open itself,
  // with the system's own error; a pipe or a device opens, and is refused here.
  if (fd < 0) return fd;
  UniqueFd opened(fd);
  bool plain = true;
  try {
    plain = status_of(fd).type == EntryType::regular;
  } catch (const std::system_error&) {
    // A file that cannot be looked at is judged by the lock taken on it.
  }
  if (!plain) {
    opened.reset();
    throw Refused(path.string() +
                  " is not a plain file, so the lock cannot be taken on it and nothing is done; "
                  "move it aside by hand");
  }
  return opened.release();
}

std::string timeout_sentence(const std::filesystem::path& path, double timeout) {
  return "could not lock " + path.string() + " within " + seconds_text(timeout) + " seconds";
}

}  // namespace

namespace detail {
bool windows_lock_busy(int error_number) {
  constexpr int WINDOWS_EACCES = 13;
  constexpr int WINDOWS_EDEADLK = 36;
  return error_number == WINDOWS_EACCES || error_number == WINDOWS_EDEADLK;
}
}  // namespace detail

FileLock::FileLock(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    note_ = std::move(other.note_);
    closes_ = std::move(other.closes_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  // The record goes before the lock, so no record ever names a process that let go.
  note_.reset();
  if (fd_) {
    unlock(fd_.get());
    fd_.reset();
  }
  closes_.reset();
}

FileLock take_lock(UniqueFd fd, const std::filesystem::path& path, const LockOptions& options) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto deadline = start + std::chrono::duration_cast<clock::duration>(
                                    std::chrono::duration<double>(std::max(0.0, options.timeout)));
  const double longest_sleep = std::max(options.poll, MAX_POLL_SECONDS);
  double sleep = options.poll;
  std::unique_ptr<CloseWait> watch;
  if (!try_lock(fd.get())) {
    // Busy: from now on each close of the file wakes the wait, so a waiter tries again the
    // moment a holder lets go instead of sleeping past it.
    watch = std::make_unique<CloseWait>(fd.get());
    CloseWait& closes = *watch;
    while (!try_lock(fd.get())) {
      const auto now = clock::now();
      if (now >= deadline) {
        std::optional<HolderRecord> holder = read_holder(path);
        std::string sentence = timeout_sentence(path, options.timeout);
        if (holder) sentence += "; " + holder_words(*holder) + " held it";
        throw LockTimeout(sentence, holder);
      }
      if (closes.watching()) {
        closes.wait(std::min(std::chrono::duration<double>(deadline - now).count(), WATCHED_WAIT_SECONDS));
      } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
        sleep = std::min(sleep * 2, longest_sleep);
      }
    }
  }
  FileLock lock(path, std::move(fd));
  lock.closes_ = std::move(watch);
  // StoreCore locks (in their own lock folder) say who holds them; other locks do not.
  if (is_store_locks_folder(path.parent_path())) {
    lock.note_ = std::make_unique<HolderNote>(path);
  }
  return lock;
}

FileLock exclusive(const std::filesystem::path& path, const LockOptions& options) {
  int fd = open_lock_file(path, O_RDWR | O_CREAT);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  }
  return take_lock(UniqueFd(fd), path, options);
}

FileLock if_present(const std::filesystem::path& path, const LockOptions& options) {
  int fd = open_lock_file(path, O_RDWR);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = open_lock_file(path, O_RDONLY);
  }
  if (fd < 0) {
    if (errno == ENOENT) return FileLock(path, UniqueFd());
    throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  }
  return take_lock(UniqueFd(fd), path, options);
}

FileLock if_present_unless_abandoned(const std::filesystem::path& path, const AbandonOptions& options) {
  if (!options.abandoned) return if_present(path, LockOptions{.timeout = options.timeout});
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  for (;;) {
    if (options.abandoned()) {
      throw Abandoned("the caller stopped waiting, so " + path.string() + " was not locked");
    }
    try {
      return if_present(path, LockOptions{.timeout = ABANDON_STEP_SECONDS});
    } catch (const LockTimeout& short_wait) {
      double waited = std::chrono::duration<double>(clock::now() - start).count();
      if (waited >= options.timeout) {
        throw LockTimeout(timeout_sentence(path, options.timeout), short_wait.holder);
      }
    }
  }
}

}  // namespace seal
