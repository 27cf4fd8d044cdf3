/*
 * Guards an engine's two process locks with scope objects and keeps, per thread, a write depth and
 * a verify flag. Each constructor checks those marks before it blocks, then locks, then sets its
 * own mark; the destructors undo the marks.
 */
#include "desktop/pelorin_desktop/locks/process_locks.h"

#include <stdexcept>

namespace desktop {
namespace {

constexpr const char* NEVER_TOGETHER = "the process write lock and the process verify lock are never held together";

}  // namespace

ProcessWriteLock::ProcessWriteLock(Engine& engine) : locks_(engine.kept().process_locks.get()) {
  if (locks_.verify_held.get()) throw std::logic_error(NEVER_TOGETHER);
  hold_ = std::unique_lock<std::recursive_mutex>(locks_.write);
  locks_.write_depth.set(locks_.write_depth.get() + 1);
}

// The body runs before hold_ is destroyed, so the depth drops while the mutex is still held. With
// two nested holds it goes 2, 1, 0, and only at 0 may this thread verify.
ProcessWriteLock::~ProcessWriteLock() { locks_.write_depth.set(locks_.write_depth.get() - 1); }

ProcessVerifyLock::ProcessVerifyLock(Engine& engine) : locks_(engine.kept().process_locks.get()) {
  if (locks_.write_depth.get() > 0) throw std::logic_error(NEVER_TOGETHER);
  // Not re-entrant: a second take on the same thread would wait for itself.
  if (locks_.verify_held.get()) throw std::logic_error("the process verify lock is not re-entrant");
  hold_ = std::unique_lock<std::mutex>(locks_.verify);
  locks_.verify_held.set(true);
}

ProcessVerifyLock::~ProcessVerifyLock() { locks_.verify_held.set(false); }

bool holds_write_lock(Engine& engine) { return engine.kept().process_locks.get().write_depth.get() > 0; }
bool holds_verify_lock(Engine& engine) { return engine.kept().process_locks.get().verify_held.get(); }

}  // namespace desktop
