/*
 * Words moments for display and reads stored UTC times back into moments. Local texts go through
 * local, which shifts the moment by the zone's offset and splits it into date, hour and minute for
 * clock_part and month_day to word. stored_time gives none for text outside its exact shape, and
 * the local_time that takes stored text then returns that text unchanged. ago_text works on the
 * plain difference between two moments and needs no zone.
 */
#include "desktop/pelorin_desktop/status/time_words.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "desktop/pelorin_desktop/platform/local_time.h"

namespace desktop {
namespace {

using namespace std::chrono;

constexpr std::array<const char*, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct LocalMoment {
  year_month_day date;
  int hour = 0;
  int minute = 0;
};

LocalMoment local(TimePoint at, const ZoneOffset& zone) {
  // floor rounds a moment before 1970 down to the earlier second, where a cast would round towards
  // zero. The zone is asked about this very moment because an offset can change with daylight
  // saving. At offset -18000, 01:30 UTC becomes 20:30 on the day before.
  const std::int64_t utc = floor<seconds>(at).time_since_epoch().count();
  const sys_seconds shifted{seconds(utc + zone(utc))};
  const sys_days day = floor<days>(shifted);
  const auto in_day = duration_cast<seconds>(shifted - day).count();
  // For 20:30 in_day is 73800: divided by 3600 it gives 20 hours, and 73800 / 60 % 60 is 1230 %
  // 60, or 30 minutes.
  return {year_month_day(day), static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60)};
}

std::string clock_part(const LocalMoment& at) {
  // Hours 0 and 12 both read as 12: 0:05 becomes "12:05 AM", 12:05 becomes "12:05 PM" and 13:05
  // becomes "1:05 PM".
  const int twelve = at.hour % 12 == 0 ? 12 : at.hour % 12;
  return std::to_string(twelve) + ":" + (at.minute < 10 ? "0" : "") + std::to_string(at.minute) +
         (at.hour < 12 ? " AM" : " PM");
}

std::string month_day(const LocalMoment& at) {
  return std::string(MONTHS[static_cast<unsigned>(at.date.month()) - 1]) + " " +
         std::to_string(static_cast<unsigned>(at.date.day())) + ", ";
}

// Exactly n digits at text[at...], as a number.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
  // Tested before the loop so that it never reads past the end of the text.
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<TimePoint> stored_time(std::string_view text) {
  // A d stands for a digit and every other character must match as it is. The shape has 20
  // characters, and the length limits of 22 to 27 leave room for one to six fraction digits and
  // the Z.
  static constexpr std::string_view SHAPE = "dddd-dd-ddTdd:dd:dd.";
  if (text.size() < SHAPE.size() + 2 || text.size() > SHAPE.size() + 7 || text.back() != 'Z') return std::nullopt;
  for (std::size_t i = 0; i < SHAPE.size(); ++i) {
    if (SHAPE[i] != 'd' && text[i] != SHAPE[i]) return std::nullopt;
  }
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  const std::size_t fraction = text.size() - SHAPE.size() - 1;
  const auto f = digits(text, SHAPE.size(), fraction);
  if (!y || !mo || !d || !h || !mi || !s || !f || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // Catches what the digit tests let through, such as month 13 or February 30.
  if (!date.ok()) return std::nullopt;
  // The fraction's width sets its scale: ".25" is read as 25 and multiplied by ten four times,
  // giving 250000 microseconds.
  long long micros = *f;
  for (std::size_t i = fraction; i < 6; ++i) micros *= 10;
  return TimePoint(duration_cast<TimePoint::duration>(sys_days(date).time_since_epoch() + hours(*h) + minutes(*mi) +
                                                      seconds(*s) + microseconds(micros)));
}

std::string local_date_text(TimePoint moment, const ZoneOffset& zone) {
  const year_month_day date = local(moment, zone).date;
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return out;
}

// Refers to a static, so the reference stays good for callers that keep it. The offset is looked
// up on each call of the function, not once here.
const ZoneOffset& local_zone() {
  static const ZoneOffset zone = [](std::int64_t unix_seconds) { return local_offset_seconds(unix_seconds); };
  return zone;
}

std::string when_text(TimePoint moment, TimePoint now, const ZoneOffset& zone) {
  const LocalMoment at = local(moment, zone);
  const LocalMoment today = local(now, zone);
  const std::string clock = clock_part(at);
  // Local dates are compared, not elapsed time, so 11:50 PM seen twenty minutes later already
  // carries its date. The year is added only when it differs from today's.
  if (at.date == today.date) return clock;
  std::string out = month_day(at);
  if (at.date.year() != today.date.year()) out += std::to_string(static_cast<int>(at.date.year())) + ", ";
  return out + clock;
}

std::string ago_text(TimePoint moment, TimePoint now) {
  const double gone = duration<double>(now - moment).count();
  // A moment up to 60 seconds ahead falls through to "just now", so a small difference between
  // clocks is not reported.
  if (gone < -60) return "ahead of this computer's clock";
  if (gone < 60) return "just now";
  struct Unit {
    double size;
    const char* name;
  };
  // Must stay largest first, as the first unit that fits is used. The count is cut, not rounded:
  // 7199 seconds gives "1 hour ago" and 7200 gives "2 hours ago".
  static constexpr std::array<Unit, 3> UNITS{{{86400, "day"}, {3600, "hour"}, {60, "minute"}}};
  for (const Unit& unit : UNITS) {
    if (gone >= unit.size) {
      const auto n = static_cast<long long>(gone / unit.size);
      return std::to_string(n) + " " + unit.name + (n == 1 ? "" : "s") + " ago";
    }
  }
  return "just now";
}

std::string local_time(TimePoint moment, bool with_date, const ZoneOffset& zone) {
  const LocalMoment at = local(moment, zone);
  if (!with_date) return clock_part(at);
  return month_day(at) + std::to_string(static_cast<int>(at.date.year())) + ", " + clock_part(at);
}

std::string local_time(std::string_view stored, bool with_date, const ZoneOffset& zone) {
  const std::optional<TimePoint> moment = stored_time(stored);
  if (!moment) return std::string(stored);
  return local_time(*moment, with_date, zone);
}

}  // namespace desktop
