/*
 * Maps the instance lock onto LockFileEx and UnlockFileEx, turning the C file descriptor into the
 * system handle those calls need.
 */
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "desktop/pelorin_desktop/platform/instance_lock.h"

namespace desktop {
namespace {

HANDLE instance_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// INSTANCE_LOCK_BYTE of 1048576 gives Offset 1048576 and OffsetHigh 0. Locking and unlocking must
// name the same range, so both take it from here.
OVERLAPPED instance_place() {
  constexpr LockRange range = instance_lock_range();
  OVERLAPPED at{};
  at.Offset = range.offset_low;
  at.OffsetHigh = range.offset_high;
  return at;
}

}  // namespace

int take_instance_lock(int fd) {
  OVERLAPPED at = instance_place();
  if (LockFileEx(instance_handle(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 instance_lock_range().length, 0, &at)) {
    return 0;
  }
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : EIO;
}

int let_go_instance_lock(int fd) {
  OVERLAPPED at = instance_place();
  return UnlockFileEx(instance_handle(fd), 0, instance_lock_range().length, 0, &at) ? 0 : EIO;
}

}  // namespace desktop
