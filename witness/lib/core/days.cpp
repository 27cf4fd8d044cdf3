/*
 * Converts between YYYY-MM-DD text and calendar days with std::chrono. parse_day checks the shape
 * first and the calendar second, and next_day goes through it and day_text, so it refuses the same
 * texts.
 */
#include "witness/lib/core/days.h"

#include <cstdio>

#include "witness/lib/core/refused.h"

namespace witness {

std::chrono::sys_days parse_day(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-dd";
  // A wrong length ends the check before any character is read, which keeps the index inside text.
  bool form = text.size() == kShape.size();
  for (std::size_t i = 0; form && i < kShape.size(); ++i) {
    form = kShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kShape[i];
  }
  if (form) {
    using namespace std::chrono;
    auto digits = [&](std::size_t at, std::size_t count) {
      int value = 0;
      for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
      return value;
    };
    const year_month_day date{year{digits(0, 4)}, month{static_cast<unsigned>(digits(5, 2))},
                              day{static_cast<unsigned>(digits(8, 2))}};
    // ok() turns away days such as 2023-02-29; the year is tested apart because chrono accepts
    // year 0.
    if (digits(0, 4) >= 1 && date.ok()) return sys_days(date);
  }
  throw Refused("is not a real YYYY-MM-DD date");
}

std::string day_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// Counting in whole days carries over month and year ends: 2024-02-28 gives 2024-02-29, and
// 2023-12-31 gives 2024-01-01.
std::string next_day(std::string_view day) { return day_text(parse_day(day) + std::chrono::days{1}); }

}  // namespace witness
