#pragma once
// The file operations the door makes itself, beside the seal library's own: looks that never
// follow a link, the small JSON files two processes hand each other (read only when plain and
// small, written whole through a temporary name), and the copies of the one-time copy. Every
// system call of the door goes through here or through seal/platform/.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace door::files {

// The largest small JSON file read.
inline constexpr std::size_t SMALL_FILE_BYTES = 4096;

// A symbolic link or, where the system has them, any reparse point; false when nothing is
// there or the name cannot be looked at. Never follows.
bool is_link(const std::filesystem::path& path);
// Anything at all at the name, a dangling link included.
bool anything_at(const std::filesystem::path& path);
// A plain file at the name (not through a link).
bool plain_file_at(const std::filesystem::path& path);
// A folder at the name (not through a link).
bool folder_at(const std::filesystem::path& path);

// The object a small JSON file holds, or none: none when the name cannot be looked at, is a
// link, is not a plain file, holds more than SMALL_FILE_BYTES bytes (also when it grew past
// that while read), is not UTF-8, is not JSON, or holds something other than an object.
std::optional<nlohmann::json> read_small(const std::filesystem::path& path);

// Writes object in the sorted one-line form with a line feed as folder/name through the
// temporary folder/tmp_name: made by exclusive create with mode 0600, flushed to disk and
// moved over the name in one step, a leftover file at the temporary name removed first.
// Refused (door::Refusal) with "<name> or <tmp_name> is a link" when either name is a link
// and "<name> is not a file" when something other than a plain file is at the name; any
// other failure is a door::Error of the os_error kind with the system's sentence.
void write_atomic(const std::filesystem::path& folder, const std::string& name, const std::string& tmp_name,
                  const nlohmann::json& object);

// The names in a folder, sorted; ec holds why when it cannot be listed.
std::vector<std::string> names_in(const std::filesystem::path& folder, std::error_code& ec);

// The bytes of a plain file with one name, never through a link, at most cap + 1 of them;
// none when it cannot be read so.
std::optional<std::string> read_plain(const std::filesystem::path& path, std::size_t cap);
// The whole of a plain file with one name, never through a link; none when it cannot be read so.
std::optional<std::string> read_plain_whole(const std::filesystem::path& path);
// A new file made by exclusive create with mode 0600 at path, holding bytes, flushed to disk;
// std::system_error when it cannot be made so.
void write_new(const std::filesystem::path& path, const std::string& bytes);
// A new folder with mode 0700 (the folders above it made as the system makes them);
// std::system_error when it cannot be made.
void make_private_folder(const std::filesystem::path& path);
// Gives the folder at from the name to in one step, only while nothing stands at to;
// std::system_error when it cannot.
void rename_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to);

// The path with every link on it resolved as far as it exists, absolute.
std::filesystem::path resolved(const std::filesystem::path& path);

}  // namespace door::files
