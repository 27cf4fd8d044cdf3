#include "desktop/pelorin_desktop/memory/memory_lock.h"

#include <memory>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/sealing/engine_lock_file.h"

namespace desktop::memory {
namespace {

thread_local int hold_depth = 0;
thread_local std::unique_ptr<EngineLockHold> held;

}  // namespace

MemoryLock::MemoryLock(Engine& engine, std::optional<double> timeout) {
  if (hold_depth > 0) {
    ++hold_depth;
    return;
  }
  held = hold_engine_lock(engine.root() / MEMORY_LOCK, timeout.value_or(engine.settings().lock_wait));
  hold_depth = 1;
}

MemoryLock::~MemoryLock() {
  if (--hold_depth == 0) held.reset();
}

bool holds_memory_lock() { return hold_depth > 0; }

}  // namespace desktop::memory
