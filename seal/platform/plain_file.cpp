#include "seal/platform/plain_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace seal {
namespace {

std::string name_of(const std::filesystem::path& path) { return path.filename().string(); }

[[noreturn]] void not_plain(const std::filesystem::path& path) {
  throw FileReadError(name_of(path) + " is not a plain file");
}

std::string read_to_end(int fd, std::optional<std::size_t> limit, std::uint64_t size_seen) {
  constexpr std::size_t STEP = 65536;
  std::string out;
  // Room for what the file held when it was opened, up to the limit, taken at once: a text
  // grown by doubling could hold nearly twice the limit in memory for a file far longer.
  const std::uint64_t expected = limit ? std::min<std::uint64_t>(size_seen, *limit) : size_seen;
  if (expected > 0 && expected <= out.max_size()) out.reserve(static_cast<std::size_t>(expected));
  char buffer[STEP];
  while (!limit || out.size() < *limit) {
    const std::size_t want = limit ? std::min(STEP, *limit - out.size()) : STEP;
    const IoResult got = read_some(fd, buffer, want);
    if (got.error != 0) throw FileReadError(error_text(std::error_code(got.error, std::generic_category())));
    if (got.bytes == 0) break;
    out.append(buffer, got.bytes);
  }
  return out;
}

}  // namespace

std::string read_plain_file(const std::filesystem::path& path, std::optional<std::size_t> limit) {
  std::optional<FileStatus> seen;
  try {
    seen = look(path);
  } catch (const std::system_error& e) {
    throw FileReadError(error_text(e.code()));
  }
  if (!seen) throw FileReadError(error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  if (seen->type != EntryType::regular || is_link_status(*seen)) not_plain(path);

  UniqueFd fd;
  FileStatus opened;
  try {
    fd = open_to_read(path);
    opened = status_of(fd.get());
  } catch (const std::system_error& e) {
    // A link put at the name after the look fails the no-follow open.
    if (e.code() == std::errc::too_many_symbolic_link_levels) not_plain(path);
    throw FileReadError(error_text(e.code()));
  }
  if (opened.type != EntryType::regular) not_plain(path);
  if (!opened.same_file(*seen))
    throw FileReadError(name_of(path) + " changed between being looked at and being opened");
  if (opened.links > 1)
    throw FileReadError(name_of(path) + " has another name somewhere else (a hard link), so it is not read; " +
                        std::string(HARD_LINK_NEXT_STEP));
  return read_to_end(fd.get(), limit, opened.size);
}

}  // namespace seal
