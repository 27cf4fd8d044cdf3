#pragma once
// The zip archive a bundle or packet is written as: stored entries only, every entry with the
// same fixed settings, so the same members always give the same bytes; and the output file,
// made new beside its final name and given that name only once it is whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace seal {

// Every entry: dated 1980-01-01 00:00:00 (DOS date 0x0021, time 0), made on Unix (3) with
// external attributes holding a regular file of mode 0644.
inline constexpr std::uint16_t FIXED_DOS_DATE = 0x0021;
inline constexpr std::uint16_t FIXED_DOS_TIME = 0;
inline constexpr std::uint32_t FILE_MODE = 0100644;

using ZipEntry = std::pair<std::string_view, std::string_view>;  // name, bytes

// The archive's bytes, handed to sink piece by piece in order. BundleRefused when an entry
// or the archive would need the zip's 64-bit extension (a member of 4 GiB or more).
void write_zip(const std::vector<ZipEntry>& entries, const std::function<void(std::string_view)>& sink);

// Writes the archive to out: missing parent folders made, the bytes written to a file made
// new (exclusive create, never through a link, mode 0644) beside out, flushed and synced,
// then given the name out only if nothing stands there. On any failure the file written so
// far is removed, so a failed write leaves nothing behind; when something stands at out,
// BundleRefused(already_there).
void write_new_archive(const std::filesystem::path& out, const std::vector<ZipEntry>& entries,
                       const std::string& already_there);

}  // namespace seal
