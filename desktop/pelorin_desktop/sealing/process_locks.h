#pragma once
// The process's own locks around the engine store's lock. Outermost first: the process write
// lock (re-entrant, taken by every seal of this process), then the store's lock; on the
// checking side, the process verify lock (plain), then the store's lock. A thread never holds
// the write lock and the verify lock together: taking one while holding the other is a bug of
// ours, raised as std::logic_error.
#include <mutex>

namespace desktop {

class ProcessWriteLock {
 public:
  ProcessWriteLock();
  ~ProcessWriteLock();
  ProcessWriteLock(const ProcessWriteLock&) = delete;
  ProcessWriteLock& operator=(const ProcessWriteLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> hold_;
};

class ProcessVerifyLock {
 public:
  ProcessVerifyLock();
  ~ProcessVerifyLock();
  ProcessVerifyLock(const ProcessVerifyLock&) = delete;
  ProcessVerifyLock& operator=(const ProcessVerifyLock&) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
};

// Whether the calling thread holds each lock now.
bool holds_write_lock();
bool holds_verify_lock();

}  // namespace desktop
