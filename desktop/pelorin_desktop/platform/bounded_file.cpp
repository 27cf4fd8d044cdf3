/*
 * Reads a file under a byte bound, by a look at its size and then a capped read.
 */
#include "desktop/pelorin_desktop/platform/bounded_file.h"

#include <system_error>

#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "seal/platform/plain_file.h"

namespace desktop {

std::string read_plain_file_within(const std::filesystem::path& path, std::size_t most) {
  const std::string too_large = "it is larger than " + std::to_string(most) + " bytes";
  std::error_code ec;
  const std::optional<EntryLook> look = look_at(path, ec);
  if (!ec && look && look->kind == EntryLook::Kind::plain && static_cast<std::uint64_t>(look->size) > most) {
    throw seal::FileReadError(too_large);
  }
  // One byte over the bound is asked for so that excess shows: with most 100, 101 bytes back means
  // too large.
  std::string bytes = seal::read_plain_file(path, most + 1);
  if (bytes.size() > most) throw seal::FileReadError(too_large);
  return bytes;
}

}  // namespace desktop
