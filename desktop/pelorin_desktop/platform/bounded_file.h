#pragma once
// A plain file read whole only when it holds at most a bound of bytes, as the seal's plain-file
// read takes it (one name, never through a link, never hanging on a pipe at the name).
#include <cstddef>
#include <filesystem>
#include <string>

namespace desktop {

// The file's bytes when it holds at most `most` of them. A larger file is refused by its size
// before it is read, and a file that grows past the bound while read is refused at its bound:
// seal::FileReadError "it is larger than {most} bytes". Otherwise as seal::read_plain_file.
std::string read_plain_file_within(const std::filesystem::path& path, std::size_t most);

}  // namespace desktop
