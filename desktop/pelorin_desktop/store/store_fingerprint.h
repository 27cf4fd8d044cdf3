#pragma once
// Two digests of the engine store's folder that decide when an earlier verify answer may be
// given again. The fingerprint covers every byte under sealed/: each folder's relative path,
// and each file's relative path and the SHA-256 of its content. The look digest covers each
// file's size, modification time, file id and status-change time instead, reading no file.
// Each entry carries its kind and its path's length, so no two different folders give the
// same input.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

// None when the folder is not a folder, is a link, holds a link or anything that is neither a
// plain file nor a folder, or cannot be read. threads: how many may hash at once (0: as many as
// the process may use).
std::optional<std::string> store_fingerprint(const std::filesystem::path& sealed, int threads = 0);

// None in the same cases, and when any file's modification or status-change time is within
// two seconds of now_ns (nanoseconds since 1970) or later.
std::optional<std::string> store_look_digest(const std::filesystem::path& sealed, std::int64_t now_ns);

}  // namespace desktop
