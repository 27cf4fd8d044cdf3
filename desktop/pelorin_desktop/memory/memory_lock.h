#pragma once
// The memory lock: one per engine folder, held from a memory write's first read to its last
// seal, so writers in one process or in several never plan the index from a stale read, and
// the seal pass never catches a writer between its live write and its row. Exclusive across
// processes and threads (a file lock on memory.lock), re-entrant within one thread.
#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {
class EngineLockHold;
}  // namespace desktop

namespace desktop::memory {

class MemoryLock {
 public:
  // Holds the lock of the engine's folder, waiting timeout seconds, or lock_wait() without
  // one. A thread that holds it already only counts one deeper; the outermost lock holds the
  // file lock. Not had in time:
  // EngineLockBusy, "could not lock memory.lock: {who} held it for more than {wait} seconds".
  explicit MemoryLock(Engine& engine, std::optional<double> timeout = std::nullopt);
  ~MemoryLock();
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;

 private:
  Engine& engine_;
  std::unique_ptr<EngineLockHold> held_;
};

// Whether the calling thread holds the engine's memory lock now.
bool holds_memory_lock(Engine& engine);

}  // namespace desktop::memory
