#pragma once
// The file-lock primitive every lock of the system is built on: an exclusive lock on a file
// of its own, tried at once and then again at each close of the file (where the system
// reports closes, and at least every 10 milliseconds), else every 1 to 2 milliseconds, until
// a deadline. The system
// lets go of it when its holder exits, even after a crash, so a lock is never left stuck.
// Every hold opens the file anew, so the lock excludes threads of one process as well as
// other processes; it is not re-entrant.
#include <filesystem>
#include <functional>
#include <memory>

#include "seal/platform/close_wait.h"
#include "seal/platform/unique_fd.h"
#include "seal/store/lock_errors.h"
#include "seal/store/lock_holder.h"

namespace seal {

inline constexpr double DEFAULT_LOCK_TIMEOUT = 30.0;
inline constexpr double DEFAULT_LOCK_POLL = 0.001;
// The short wait an abandonable lock takes between looks at the caller's word.
inline constexpr double ABANDON_STEP_SECONDS = 0.05;

struct LockOptions {
  double timeout = DEFAULT_LOCK_TIMEOUT;  // seconds; 0 still tries once
  double poll = DEFAULT_LOCK_POLL;        // the first sleep where closes are not reported; later
                                          // ones double, up to 2 ms
};

struct AbandonOptions {
  // The caller's event: once it answers true, the wait gives up with Abandoned.
  std::function<bool()> abandoned{};
  double timeout = DEFAULT_LOCK_TIMEOUT;
};

// A held lock (or, from if_present on a missing file, a block run with no lock). The lock
// is let go when the scope ends or release() is called; a holder record noted for it is
// taken away first.
class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return static_cast<bool>(fd_); }
  const std::filesystem::path& path() const { return path_; }
  void release();

 private:
  friend FileLock take_lock(UniqueFd fd, const std::filesystem::path& path, const LockOptions& options);
  friend FileLock if_present(const std::filesystem::path& path, const LockOptions& options);
  FileLock(std::filesystem::path path, UniqueFd fd);
  std::filesystem::path path_;
  UniqueFd fd_;
  std::unique_ptr<HolderNote> note_;
  // The watch a wait for the lock made, closed only once the lock is let go: closing it waits
  // for the system to drop its watch (a millisecond or more), which no holder need wait for.
  std::unique_ptr<CloseWait> closes_;
};

// An exclusive lock on the file at path, made when missing (mode 0644), never through a
// link at the name. LockTimeout when not had in time: "could not lock <path> within
// <timeout> seconds", then "; <holder words> held it" when a holder record can be read.
// Errors of the system other than "busy" are thrown as std::system_error.
FileLock exclusive(const std::filesystem::path& path, const LockOptions& options = {});

// The same, but the file is never made: without one the scope holds no lock. A file that
// may not be opened to write is opened to read.
FileLock if_present(const std::filesystem::path& path, const LockOptions& options = {});

// if_present, giving up with Abandoned ("the caller stopped waiting, so <path> was not
// locked") once the caller's event is set; it is looked at every ABANDON_STEP_SECONDS.
FileLock if_present_unless_abandoned(const std::filesystem::path& path, const AbandonOptions& options = {});

// Internal: tries the lock on an open descriptor until the deadline (see exclusive).
FileLock take_lock(UniqueFd fd, const std::filesystem::path& path, const LockOptions& options);

namespace detail {
// Windows answers a byte-range lock that is busy with "access denied" or with the refusal
// it gives to avoid a deadlock; these two C error numbers (EACCES 13, EDEADLK 36 there)
// mean "not had", anything else is a failure.
bool windows_lock_busy(int error_number);
}  // namespace detail

}  // namespace seal
