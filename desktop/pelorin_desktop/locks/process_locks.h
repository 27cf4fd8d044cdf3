#pragma once
// The process's own locks around the engine store's lock, one pair per engine. Outermost first:
// the process write lock (re-entrant, taken by every seal of this process), then the store's
// lock; on the checking side, the process verify lock (plain), then the store's lock. A thread
// never holds the write lock and the verify lock together: taking one while holding the other
// is a bug of ours, raised as std::logic_error.
#include <mutex>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/engine/per_thread.h"

namespace desktop {

// The engine's two locks, and how deep each thread is inside them.
class ProcessLocks {
 public:
  std::recursive_mutex write;
  std::mutex verify;
  PerThread<int> write_depth;
  PerThread<bool> verify_held;
};

class ProcessWriteLock {
 public:
  explicit ProcessWriteLock(Engine& engine);
  ~ProcessWriteLock();
  ProcessWriteLock(const ProcessWriteLock&) = delete;
  ProcessWriteLock& operator=(const ProcessWriteLock&) = delete;

 private:
  ProcessLocks& locks_;
  std::unique_lock<std::recursive_mutex> hold_;
};

class ProcessVerifyLock {
 public:
  explicit ProcessVerifyLock(Engine& engine);
  ~ProcessVerifyLock();
  ProcessVerifyLock(const ProcessVerifyLock&) = delete;
  ProcessVerifyLock& operator=(const ProcessVerifyLock&) = delete;

 private:
  ProcessLocks& locks_;
  std::unique_lock<std::mutex> hold_;
};

// Whether the calling thread holds each lock of the engine now.
bool holds_write_lock(Engine& engine);
bool holds_verify_lock(Engine& engine);

}  // namespace desktop
