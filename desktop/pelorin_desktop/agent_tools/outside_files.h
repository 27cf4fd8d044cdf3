#pragma once
// The careful reads and writes of files outside the engine folder: an agent tool's instructions
// and settings files. A link is never followed, something other than a plain file is never
// read, and a write replaces the whole file through a temporary file nobody can guess the name
// of, so the tool sees the old bytes or the new ones and never a mix.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::connect {

// The file's bytes; none when nothing is there. Refuses (ConnectError) a link, one leading
// nowhere too: "{path} is a link; Pelorin does not follow links"; and something there that is
// not a plain file: "{path} is not a file". A read the system fails is a system error.
std::optional<std::string> read_outside(const std::filesystem::path& path);

// The bytes as text when they are strict UTF-8 (a byte order mark stays as a character);
// otherwise refused: "{path} is not UTF-8 text, so Pelorin will not edit it".
std::string text_of(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file whole: a temporary file "{name}.pelorin-{16 hex digits}.tmp" beside it,
// made exclusively with mode 0666 less the process's mask, written, flushed to disk and moved
// over the target. On a failure the temporary file is removed and the target keeps its bytes.
// A link at the target, or a target with a second hard link, is refused rather than replaced.
void write_outside(const std::filesystem::path& path, std::string_view bytes);

// Deletes the path only when it is a plain file.
void remove_outside(const std::filesystem::path& path);

// "\r\n" when the text holds one anywhere, else "\n".
std::string line_end(std::string_view text);

// Whether the path is a plain file (not a link); a failure to look answers failed_answer.
bool is_plain_file(const std::filesystem::path& path, bool failed_answer = false);
// Whether the path is a folder, following links as the system does.
bool is_folder(const std::filesystem::path& path);

}  // namespace desktop::connect
