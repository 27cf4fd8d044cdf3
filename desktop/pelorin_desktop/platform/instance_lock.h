#pragma once
// The single-instance lock of an engine folder's app.lock: the system's own lock, held for as
// long as the open file is, and dropped by the system however the process ends. On Windows it
// is the one byte at INSTANCE_LOCK_BYTE (past the content, so the line stays readable while
// held); elsewhere an exclusive advisory lock of the whole file (flock).
#include <cstdint>

namespace desktop {

inline constexpr std::uint64_t INSTANCE_LOCK_BYTE = 1048576;

// The locked range as the Windows call takes it: the offset's low and high 32-bit halves and
// the length in bytes.
struct LockRange {
  std::uint32_t offset_low = 0;
  std::uint32_t offset_high = 0;
  std::uint32_t length = 0;
  bool operator==(const LockRange&) const = default;
};

constexpr LockRange instance_lock_range() {
  return {static_cast<std::uint32_t>(INSTANCE_LOCK_BYTE & 0xffffffffu),
          static_cast<std::uint32_t>(INSTANCE_LOCK_BYTE >> 32), 1};
}

// Takes the lock of the open file fd without waiting: 0 when had, EWOULDBLOCK when another open
// file holds it, else the system's error number.
int take_instance_lock(int fd);
// Lets go of the lock take_instance_lock took: 0, or the error.
int let_go_instance_lock(int fd);

}  // namespace desktop
