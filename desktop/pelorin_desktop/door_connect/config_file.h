#pragma once
// One configuration file as the connect step touches it: which file a path names (a symbolic
// link followed to its target), its bytes as read (a leading byte order mark noted and kept
// apart, the rest strict UTF-8), their digest, and the one way it is replaced: a new file
// beside it under a temporary name, flushed to disk, checked once more against what was read,
// and moved over it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::door_connect {

// The digest of a configuration that is not there.
inline constexpr const char* ABSENT = "absent";

// The file the path names: a link's target, the path otherwise. Something there that is not
// a plain file is refused.
std::filesystem::path config_file(const std::filesystem::path& path);

struct RawConfig {
  bool present = false;
  // The file's bytes, the byte order mark included.
  std::string bytes;
  bool bom = false;
  // The bytes after the mark, checked to be UTF-8.
  std::string text;
};

// The file's bytes; not a file reads as absent and empty. Text that is not UTF-8 is a
// NotValidConfig naming the decoder's reason and the offset after the mark.
RawConfig read_raw(const std::filesystem::path& path);
// The bytes alone, unchecked (a re-read compares them with what was first read).
RawConfig read_bytes(const std::filesystem::path& path);

// The lower-case hex SHA-256 of the bytes, or ABSENT.
std::string digest(const RawConfig& raw);

// The first fault of UTF-8 in the bytes, as "<reason> at byte <offset>", or none.
std::optional<std::string> utf8_fault(std::string_view bytes);

// The bytes put in place of the file at path (folder made when missing). With expect, the file
// must still hold exactly those bytes (or still be absent) right before the move, else
// ChangedSince for "it was read" naming shown. The temporary file is removed on any failure.
void atomic_write(const std::filesystem::path& path, std::string_view data, const std::optional<RawConfig>& expect,
                  const std::string& shown);

// Whether two reads found the same file: both absent, or the same bytes.
bool same_read(const RawConfig& a, const RawConfig& b);

}  // namespace desktop::door_connect
