#pragma once
// Days as the witness writes them: YYYY-MM-DD, UTC, a real calendar day from the year 0001.
#include <chrono>
#include <string>
#include <string_view>

namespace witness {

// The date of exactly YYYY-MM-DD naming a real day; Refused otherwise.
std::chrono::sys_days parse_day(std::string_view text);

// The YYYY-MM-DD text of a date.
std::string day_text(std::chrono::sys_days day);

// The day after a YYYY-MM-DD day; Refused when the text is not a real day.
std::string next_day(std::string_view day);

}  // namespace witness
