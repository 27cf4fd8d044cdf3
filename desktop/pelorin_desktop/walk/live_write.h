#pragma once
// The whole write of a live engine file: a new file with a random name beside the target,
// made without following a link, written, synced and moved over the target in one replace.
// A reader sees the old bytes or the new ones, and a failure leaves the target as it was.
#include <filesystem>
#include <string_view>

namespace desktop {

// The temporary name's ending, after the target's name, a dot and 16 random hex digits.
inline constexpr std::string_view LIVE_WRITING = ".pelorin-writing";

// Writes data as the whole file at path, making its folders. Refused (desktop::Error) when a
// link stands at the target: "{name} is a link, and a link is not followed"; a failure of the
// system is a desktop::Error of the system kind. No temporary file is left either way.
void write_live(const std::filesystem::path& path, std::string_view data);

}  // namespace desktop
