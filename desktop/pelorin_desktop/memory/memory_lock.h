#pragma once
// The memory lock: one per engine folder, held from a memory write's first read to its last
// seal, so writers in one process or in several never plan the index from a stale read, and
// the seal pass never catches a writer between its live write and its row. Exclusive across
// processes and threads (a file lock on memory.lock), re-entrant within one thread.
#include <filesystem>
#include <optional>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

class MemoryLock {
 public:
  // Holds the lock of the engine folder root, waiting timeout seconds, or lock_wait() without
  // one. A thread that holds it already only counts one deeper. Not had in time:
  // EngineLockBusy, "could not lock memory.lock: {who} held it for more than {wait} seconds".
  explicit MemoryLock(Engine& engine, std::optional<double> timeout = std::nullopt);
  ~MemoryLock();
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;
};

// Whether the calling thread holds the memory lock now.
bool holds_memory_lock();

}  // namespace desktop::memory
