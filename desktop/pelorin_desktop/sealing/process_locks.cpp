/*
 * Holds the two process mutexes and, for each thread, a record of what it holds of them. The
 * constructors look at that record before they lock, so a thread that would take both gets an
 * exception at once instead of a possible deadlock.
 */
#include "desktop/pelorin_desktop/sealing/process_locks.h"

#include <stdexcept>

namespace desktop {
namespace {

std::recursive_mutex& write_mutex() {
  static std::recursive_mutex lock;
  return lock;
}

std::mutex& verify_mutex() {
  static std::mutex lock;
  return lock;
}

thread_local int write_depth = 0;
thread_local bool verify_held = false;

constexpr const char* NEVER_TOGETHER = "the process write lock and the process verify lock are never held together";

}  // namespace

ProcessWriteLock::ProcessWriteLock() {
  if (verify_held) throw std::logic_error(NEVER_TOGETHER);
  // Counted only once the lock is had: if taking it throws, no destructor runs to lower the count.
  hold_ = std::unique_lock<std::recursive_mutex>(write_mutex());
  ++write_depth;
}

ProcessWriteLock::~ProcessWriteLock() { --write_depth; }

ProcessVerifyLock::ProcessVerifyLock() {
  if (write_depth > 0) throw std::logic_error(NEVER_TOGETHER);
  // Not re-entrant: a second take on the same thread would wait for itself.
  if (verify_held) throw std::logic_error("the process verify lock is not re-entrant");
  hold_ = std::unique_lock<std::mutex>(verify_mutex());
  verify_held = true;
}

ProcessVerifyLock::~ProcessVerifyLock() { verify_held = false; }

bool holds_write_lock() { return write_depth > 0; }
bool holds_verify_lock() { return verify_held; }

}  // namespace desktop
