/*
 * Writes moments as fixed-width text and reads the same forms back. The writers share one routine
 * for the date and time of day and add their own fraction or zone. The readers check the total
 * length and the marks of their form, leave the first 19 characters to a shared parser, then apply
 * what follows. Text that does not fit gives an empty result, not an error.
 */
#include "desktop/pelorin_desktop/text/times.h"

#include <chrono>
#include <cstdio>

#include "desktop/pelorin_desktop/platform/local_time.h"

namespace desktop {
namespace {

using namespace std::chrono;

// "YYYY-MM-DD", a separator, "HH:MM:SS" for the moment shifted by offset seconds.
std::string civil(TimePoint at, int offset, char between) {
  const auto shifted = time_point_cast<seconds>(at) + seconds(offset);
  // Rounding down keeps the time of day from being negative: one second before 1970 falls on
  // 1969-12-31 at 23:59:59.
  const auto day = floor<days>(shifted);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(shifted - day);
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u%c%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), between,
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return out;
}

// Reads exactly count digits, so a sign or a blank gives none. Callers ask for six at most, which
// an int holds.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY-MM-DD?HH:MM:SS" at the start of the text, the separator given; the seconds since 1970
// it names read as UTC; none outside the years a TimePoint holds.
std::optional<sys_seconds> civil_of(std::string_view text, char between) {
  // The length is tested first, so the fixed positions after it exist. Characters past the
  // nineteenth are left to the caller.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != between || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  // A leap second written as 60 is refused here.
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // The digits alone would let 02-30 or month 13 through; the calendar check refuses them.
  if (!date.ok()) return std::nullopt;
  const sys_seconds at = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
  // A moment a TimePoint cannot hold (its nanoseconds reach from 1677 to 2262) is not read: it
  // would overflow, not name a time. The margin leaves room for a zone's offset.
  constexpr auto margin = days(5);
  if (at < floor<seconds>(TimePoint::min()) + margin || at > floor<seconds>(TimePoint::max()) - margin) {
    return std::nullopt;
  }
  return at;
}

}  // namespace

std::string utc_seconds_text(TimePoint at) { return civil(at, 0, 'T') + "Z"; }

std::string utc_micro_text(TimePoint at) {
  const auto micro = floor<microseconds>(at);
  // Rounding down keeps the fraction positive before 1970: a quarter second before it is whole
  // second -1 and .750000.
  const auto whole = floor<seconds>(micro);
  char fraction[24];  // room for any long long, though a fraction has six digits
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>((micro - whole).count()));
  return civil(whole, 0, 'T') + fraction + "Z";
}

std::string local_text(TimePoint at, int offset_seconds) {
  // The sign is written apart from the digits, so they come from the magnitude: -12600 gives 3
  // hours and 1800 seconds over, written -0330.
  const int magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char zone[16];
  std::snprintf(zone, sizeof zone, " %c%02d%02d", offset_seconds < 0 ? '-' : '+', magnitude / 3600,
                (magnitude % 3600) / 60);
  return civil(at, offset_seconds, ' ') + zone;
}

std::string local_text(TimePoint at) {
  // The offset is looked up for the moment being written, not for the present.
  return local_text(at, local_offset_seconds(floor<seconds>(at).time_since_epoch().count()));
}

std::optional<TimePoint> parse_utc_seconds(std::string_view text) {
  if (text.size() != 20 || text[19] != 'Z') return std::nullopt;
  const auto at = civil_of(text, 'T');
  if (!at) return std::nullopt;
  return TimePoint(*at);
}

std::optional<TimePoint> parse_utc_micro(std::string_view text) {
  if (text.size() != 27 || text[19] != '.' || text[26] != 'Z') return std::nullopt;
  const auto at = civil_of(text, 'T');
  const auto micro = digits(text, 20, 6);
  if (!at || !micro) return std::nullopt;
  return time_point_cast<TimePoint::duration>(*at + microseconds(*micro));
}

std::optional<TimePoint> parse_local(std::string_view text) {
  if (text.size() != 25 || text[19] != ' ' || (text[20] != '+' && text[20] != '-')) return std::nullopt;
  const auto at = civil_of(text, ' ');
  const auto h = digits(text, 21, 2), m = digits(text, 23, 2);
  if (!at || !h || !m || *m > 59) return std::nullopt;
  // Text east of UTC is ahead of it, so the offset is subtracted: 12:00:00 +0200 is 10:00:00 UTC.
  // The largest offset the two digit pairs allow, 99 hours 59 minutes, is under the five days of
  // margin kept by the shared parser, so the result still fits a TimePoint.
  const int offset = (*h * 3600 + *m * 60) * (text[20] == '-' ? -1 : 1);
  return TimePoint(*at - seconds(offset));
}

}  // namespace desktop
