/*
 * Learns the program's path by reading the /proc/self/exe link.
 */
#include <unistd.h>

#include <string>

#include "desktop/pelorin_desktop/platform/own_program.h"

namespace desktop {

std::optional<std::filesystem::path> own_program_path() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error, so a filled buffer counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(buffer);
}

}  // namespace desktop
