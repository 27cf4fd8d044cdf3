#include "witness/client/files.h"

#include "witness/client/platform_files.h"

namespace witness::client {

std::string system_reason(int error_number) { return platform::error_text(error_number); }

void write_new(const std::filesystem::path& path, std::string_view bytes) {
  try {
    platform::write_new_file(path, bytes);
  } catch (const platform::AlreadyThere& e) {
    throw FileExists(e.what());
  } catch (const platform::SystemFault& e) {
    throw FileError(e.what());
  }
}

std::string read_at_most(const std::filesystem::path& path, std::size_t limit) {
  try {
    return platform::read_prefix(path, limit);
  } catch (const platform::SystemFault& e) {
    throw FileError(e.what());
  }
}

bool can_write_in(const std::filesystem::path& folder) { return platform::can_write_in(folder); }

std::optional<unsigned> posix_mode(const std::filesystem::path& path) { return platform::posix_mode(path); }

std::string read_up_to(const std::filesystem::path& path, std::size_t cap) {
  // One byte past the cap tells the caller the file is larger.
  return read_at_most(path, cap + 1);
}

std::string read_small(const std::filesystem::path& path) {
  std::string out = read_up_to(path, MAX_SMALL_FILE);
  if (out.size() > MAX_SMALL_FILE) throw FileError("the file is larger than 65536 bytes");
  return out;
}

bool anything_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

std::optional<std::string> other_kind_at(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  switch (fs::symlink_status(path, ec).type()) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::symlink:
      return "a link";
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
      return std::nullopt;
    default:
      return "something that is not a file";
  }
}

}  // namespace witness::client
