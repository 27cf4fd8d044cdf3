#pragma once
// The two ways every status text says a time: as the person's local clock time, and as how
// long ago it was.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop {

// A zone: its offset east of UTC, in seconds, at a moment (seconds since 1970, UTC).
using ZoneOffset = std::function<int(std::int64_t unix_seconds)>;
// This computer's local zone.
const ZoneOffset& local_zone();

// "2:14 PM" on now's local date, "Oct 18, 2:14 PM" on another date of the same year, and
// "Oct 18, 2025, 2:14 PM" in another year; English month names whatever the system's language.
std::string when_text(TimePoint moment, TimePoint now, const ZoneOffset& zone = local_zone());

// "just now" within a minute either way, "ahead of this computer's clock" further ahead, else
// "1 minute ago", "5 minutes ago", "3 hours ago", "2 days ago" (days never become weeks).
std::string ago_text(TimePoint moment, TimePoint now);

// A moment as the person reads it, "Oct 18, 2026, 2:14 PM", or the clock part alone, "2:14 PM".
std::string local_time(TimePoint moment, bool with_date = true, const ZoneOffset& zone = local_zone());
// A stored UTC time with its fraction of a second ("%Y-%m-%dT%H:%M:%S.%fZ", one to six digits)
// said the same way; any other text is answered as it is.
std::string local_time(std::string_view stored, bool with_date = true, const ZoneOffset& zone = local_zone());
// A stored UTC time in that form ("%Y-%m-%dT%H:%M:%S.%fZ", one to six digits of fraction) as a
// real moment; none for any other text.
std::optional<TimePoint> stored_time(std::string_view text);
// The local date of a moment, "YYYY-MM-DD".
std::string local_date_text(TimePoint moment, const ZoneOffset& zone = local_zone());

}  // namespace desktop
