// Free room on a file system: the one place the witness library asks the system for it.
#include "witness/lib/platform/room.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace witness::log {

Room free_room(const std::filesystem::path& path) {
  Room room;
#ifdef _WIN32
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "free space");
  }
  room.bytes = available.QuadPart;  // Windows has no inode count to ask for
#else
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), "free space");
  room.bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  if (info.f_files != 0) room.inodes = static_cast<std::uint64_t>(info.f_favail);
#endif
  return room;
}

}  // namespace witness::log
