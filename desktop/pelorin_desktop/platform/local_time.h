#pragma once
// The computer's local zone: its offset from UTC at a moment, which the time forms for people
// ("%Y-%m-%d %H:%M:%S %z") write.
#include <cstdint>

namespace desktop {

// Seconds east of UTC in the local zone at the moment (seconds since 1970, UTC).
int local_offset_seconds(std::int64_t unix_seconds);

}  // namespace desktop
