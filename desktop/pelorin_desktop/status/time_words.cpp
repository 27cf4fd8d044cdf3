#include "desktop/pelorin_desktop/status/time_words.h"

#include <array>
#include <chrono>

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
  const std::int64_t utc = floor<seconds>(at).time_since_epoch().count();
  const sys_seconds shifted{seconds(utc + zone(utc))};
  const sys_days day = floor<days>(shifted);
  const auto in_day = duration_cast<seconds>(shifted - day).count();
  return {year_month_day(day), static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60)};
}

}  // namespace

const ZoneOffset& local_zone() {
  static const ZoneOffset zone = [](std::int64_t unix_seconds) { return local_offset_seconds(unix_seconds); };
  return zone;
}

std::string when_text(TimePoint moment, TimePoint now, const ZoneOffset& zone) {
  const LocalMoment at = local(moment, zone);
  const LocalMoment today = local(now, zone);
  const int twelve = at.hour % 12 == 0 ? 12 : at.hour % 12;
  std::string clock = std::to_string(twelve) + ":" + (at.minute < 10 ? "0" : "") + std::to_string(at.minute) +
                      (at.hour < 12 ? " AM" : " PM");
  if (at.date == today.date) return clock;
  std::string out = std::string(MONTHS[static_cast<unsigned>(at.date.month()) - 1]) + " " +
                    std::to_string(static_cast<unsigned>(at.date.day())) + ", ";
  if (at.date.year() != today.date.year()) out += std::to_string(static_cast<int>(at.date.year())) + ", ";
  return out + clock;
}

std::string ago_text(TimePoint moment, TimePoint now) {
  const double gone = duration<double>(now - moment).count();
  if (gone < -60) return "ahead of this computer's clock";
  if (gone < 60) return "just now";
  struct Unit {
    double size;
    const char* name;
  };
  static constexpr std::array<Unit, 3> UNITS{{{86400, "day"}, {3600, "hour"}, {60, "minute"}}};
  for (const Unit& unit : UNITS) {
    if (gone >= unit.size) {
      const auto n = static_cast<long long>(gone / unit.size);
      return std::to_string(n) + " " + unit.name + (n == 1 ? "" : "s") + " ago";
    }
  }
  return "just now";
}

}  // namespace desktop
