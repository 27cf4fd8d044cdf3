/*
 * Keeps a lock depth for each thread in the engine's kept state, so that only a thread's outermost
 * MemoryLock takes the file lock and inner ones merely count.
 */
#include "desktop/pelorin_desktop/memory/memory_lock.h"

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/locks/engine_lock_file.h"

namespace desktop::memory {

MemoryLock::MemoryLock(Engine& engine, std::optional<double> timeout) : engine_(engine) {
  PerThread<int>& depth = engine_.kept().memory_lock_depth;
  const int outer = depth.get();
  if (outer == 0) {
    held_ = hold_engine_lock(engine.root() / MEMORY_LOCK, timeout.value_or(engine.settings().lock_wait));
  }
  // Raised only after the hold succeeded: if taking it throws, the destructor does not run and the
  // depth must still be zero.
  depth.set(outer + 1);
}

MemoryLock::~MemoryLock() {
  PerThread<int>& depth = engine_.kept().memory_lock_depth;
  depth.set(depth.get() - 1);
  // The outermost lock's hold is let go as it ends, after the depth.
}

bool holds_memory_lock(Engine& engine) { return engine.kept().memory_lock_depth.get() > 0; }

}  // namespace desktop::memory
