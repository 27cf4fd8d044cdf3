#pragma once
// Free room on a file system: the one place the witness library asks the system for it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace witness::log {

// Free room on the file system that holds a path: the bytes this process may use, and
// the inodes an unprivileged process may use (none where unknown).
struct Room {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> inodes;
};
// How room is measured; free_room unless a caller puts another in (tests do).
using RoomMeasure = std::function<Room(const std::filesystem::path&)>;
// Raises std::system_error when the file system cannot be asked.
Room free_room(const std::filesystem::path& path);

}  // namespace witness::log
