// The contract's one time form: YYYY-MM-DDTHH:MM:SSZ, UTC, whole seconds, a real moment.
#include <cstdio>

#include "witness/lib/contract/contract.h"

namespace witness::contract {

namespace {

// parse_at in pins.cpp compares this text with its own kAtForm to tell the two refusals apart, so
// the two strings must change together.
constexpr const char* kFormReason = "must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\"";
constexpr const char* kRealReason = "is not a real calendar date and time";

// Expects the span to hold digits within the text, which parse_time ensures by matching the shape
// first.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

std::chrono::sys_seconds parse_time(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  // The length is compared first, so the loop and digits_at cannot index past the end of the text.
  if (text.size() != kShape.size()) throw Refused(kFormReason);
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    bool ok = kShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kShape[i];
    if (!ok) throw Refused(kFormReason);
  }
  using namespace std::chrono;
  const int y = digits_at(text, 0, 4), mo = digits_at(text, 5, 2), d = digits_at(text, 8, 2);
  const int h = digits_at(text, 11, 2), mi = digits_at(text, 14, 2), s = digits_at(text, 17, 2);
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Catches text of the right shape that names no moment: 2023-02-29 fails date.ok(), and year
  // 0000, hour 24 and a leap second written as :60 are refused too.
  if (y < 1 || !date.ok() || h > 23 || mi > 59 || s > 59) throw Refused(kRealReason);
  return sys_days(date) + hours(h) + minutes(mi) + seconds(s);
}

std::string format_time(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  // floor goes to the earlier second even before 1970, where a plain cast would cut towards zero.
  // It also keeps the time of day from being negative when the days are taken off below.
  const auto whole = floor<seconds>(moment);
  const auto days_part = floor<days>(whole);
  const year_month_day date{days_part};
  const hh_mm_ss<seconds> clock{whole - days_part};
  const int y = static_cast<int>(date.year());
  // Within these years %04d prints exactly four digits, so the result is always 20 characters and
  // parse_time can read it back.
  if (y < 1 || y > 9999) throw Refused("the time must fall in the years 0001 to 9999");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", y, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return buf;
}

}  // namespace witness::contract
