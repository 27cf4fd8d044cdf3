#pragma once
// A program file's own version, as Windows keeps it in the file's version resource.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

// The file version's four numbers joined by dots ("0.1.5.0"), from its most and least
// significant words: the high and low halves of each.
std::string file_version_text(std::uint32_t most, std::uint32_t least);

// The program file's version; none where the file carries none (off Windows there is none). A
// resource that cannot be read raises desktop::Error.
std::optional<std::string> program_file_version(const std::filesystem::path& program);

}  // namespace desktop
