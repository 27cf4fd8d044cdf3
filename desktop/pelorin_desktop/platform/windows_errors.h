#pragma once
// Windows error numbers as the C library's error numbers, so both halves of the platform layer
// give their callers the same std::errc to compare against (a missing file, a link that was
// not followed, a name already taken). Pure, so it is tested on every system.
#include <cstdint>
#include <optional>
#include <system_error>

namespace desktop {

// The error number a caller may tell apart; none for the rest, which keep the system's words.
std::optional<int> errno_of_windows_error(std::uint32_t error);

// The error as callers compare it: of the generic category when it has an error number, else
// the system's own (meaningful only on Windows).
std::error_code windows_error_code(std::uint32_t error);

}  // namespace desktop
