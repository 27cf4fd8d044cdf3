/*
 * Formats a moment as UTC text by splitting it into a calendar day and the time since that day's
 * midnight.
 */
#include "mcp_door/seal_door/core/utc_text.h"

#include <chrono>
#include <cstdio>

namespace door {

std::string utc_seconds_text(seal::Moment moment) {
  // Floor rounds towards the past, so half a second before 1970 gives 1969-12-31T23:59:59Z, where
  // truncation would give 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{seconds - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

std::string compact_utc(seal::Moment moment) {
  std::string text = utc_seconds_text(moment);
  // 2025-01-02T03:04:05Z becomes 20250102T030405Z.
  std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
  return text;
}

}  // namespace door
