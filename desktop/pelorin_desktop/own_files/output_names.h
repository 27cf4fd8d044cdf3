#pragma once
// The names the outputs are offered and written under: a stamp of the local time, and the
// note's last name cut down to what every file system takes.
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop {

// The local time as an output name carries it, "%Y-%m-%d-%H%M%S".
std::string proof_stamp(TimePoint now);

// A name with every run of characters other than ASCII letters, digits, ".", "_" and "-"
// turned into one "_", then leading and trailing "." and "_" taken off; fallback when nothing
// is left.
std::string name_part(std::string_view name, std::string_view fallback);

// "pelorin-packet-{name}-{stamp}.zip" and "pelorin-stamp-{name}-{stamp}.pdf" for a note (its
// last name, "file" or "note" when nothing of it is left).
std::string packet_name(std::string_view rel, TimePoint now);
std::string stamp_name(std::string_view rel, TimePoint now);

// The target with the suffix added unless it already ends in it, in any letter case.
std::filesystem::path with_suffix(const std::filesystem::path& target, std::string_view suffix);

}  // namespace desktop
