#include "desktop/pelorin_desktop/platform/windows_errors.h"

#include <cerrno>

namespace desktop {
namespace {

// Windows error numbers, as the system's headers give them; spelt here so the table is the
// same on every system.
struct Pair {
  std::uint32_t windows;
  int posix;
};

constexpr Pair PAIRS[] = {
    {2, ENOENT},          // ERROR_FILE_NOT_FOUND
    {3, ENOENT},          // ERROR_PATH_NOT_FOUND
    {4, EMFILE},          // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES},          // ERROR_ACCESS_DENIED
    {6, EBADF},           // ERROR_INVALID_HANDLE
    {8, ENOMEM},          // ERROR_NOT_ENOUGH_MEMORY
    {14, ENOMEM},         // ERROR_OUTOFMEMORY
    {17, EXDEV},          // ERROR_NOT_SAME_DEVICE
    {19, EROFS},          // ERROR_WRITE_PROTECT
    {32, EBUSY},          // ERROR_SHARING_VIOLATION
    {33, EWOULDBLOCK},    // ERROR_LOCK_VIOLATION
    {39, ENOSPC},         // ERROR_HANDLE_DISK_FULL
    {80, EEXIST},         // ERROR_FILE_EXISTS
    {87, EINVAL},         // ERROR_INVALID_PARAMETER
    {109, EPIPE},         // ERROR_BROKEN_PIPE
    {112, ENOSPC},        // ERROR_DISK_FULL
    {123, EINVAL},        // ERROR_INVALID_NAME
    {145, ENOTEMPTY},     // ERROR_DIR_NOT_EMPTY
    {183, EEXIST},        // ERROR_ALREADY_EXISTS
    {193, ENOEXEC},       // ERROR_BAD_EXE_FORMAT
    {206, ENAMETOOLONG},  // ERROR_FILENAME_EXCED_RANGE
    {216, ENOEXEC},       // ERROR_EXE_MACHINE_TYPE_MISMATCH
    {232, EPIPE},         // ERROR_NO_DATA: the pipe is being closed
    {267, ENOTDIR},       // ERROR_DIRECTORY: not a folder
    {681, ELOOP},         // ERROR_STOPPED_ON_SYMLINK
    {1921, ELOOP},        // ERROR_CANT_RESOLVE_FILENAME: links go round
};

}  // namespace

std::optional<int> errno_of_windows_error(std::uint32_t error) {
  for (const Pair& pair : PAIRS) {
    if (pair.windows == error) return pair.posix;
  }
  return std::nullopt;
}

std::error_code windows_error_code(std::uint32_t error) {
  if (const std::optional<int> posix = errno_of_windows_error(error)) return {*posix, std::generic_category()};
  return {static_cast<int>(error), std::system_category()};
}

}  // namespace desktop
