#pragma once
// The three time forms, each written and read back:
//   UTC whole seconds        "%Y-%m-%dT%H:%M:%SZ"        (the contract, most state files)
//   UTC with microseconds    "%Y-%m-%dT%H:%M:%S.%fZ"     (ledger rows, the memory logs)
//   local time with offset   "%Y-%m-%d %H:%M:%S %z"      (headings and lines for people)
// Times come from a Clock the caller hands in; nothing here reads the system's clock.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop {

std::string utc_seconds_text(TimePoint at);
std::string utc_micro_text(TimePoint at);
// In the zone offset_seconds east of UTC.
std::string local_text(TimePoint at, int offset_seconds);
// In the computer's own zone at that moment.
std::string local_text(TimePoint at);

// Each reads only its exact form (every digit in place, a real date and time); none otherwise.
std::optional<TimePoint> parse_utc_seconds(std::string_view text);
std::optional<TimePoint> parse_utc_micro(std::string_view text);
std::optional<TimePoint> parse_local(std::string_view text);

}  // namespace desktop
