#pragma once
// The last bytes of a file, read without reading the rest: a log may be large, and a report
// that shows only its end reads only that much. Never through a link at the name, never
// waiting on a pipe or device planted there.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

struct FileEnd {
  std::string bytes;
  // The file held more than the bytes read, so the first of them may cut a line.
  bool cut = false;
};

// At most `most` bytes from the file's end; none when nothing is at the name. A link, a name
// that is not a plain file, or a failure to read raises std::system_error.
std::optional<FileEnd> read_file_end(const std::filesystem::path& path, std::size_t most);

// Both halves read an opened file's end the same way: the size first, then only the end.
FileEnd read_end_of_open(int fd, std::size_t most);

}  // namespace desktop
