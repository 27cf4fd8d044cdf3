// Any bytes as the light's history: reading never fails, the lines come sorted by time, the
// stretches never run backwards and end at now, and the day, strip and week views hold their
// shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/history/light_views.h"
#include "desktop/pelorin_desktop/text/times.h"

using namespace desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto lines = parse_light(bytes);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].at < lines[i - 1].at) std::abort();
  }
  const TimePoint now = *parse_utc_seconds("2026-12-15T12:00:00Z");
  for (const Stretch& s : stretches(lines, now)) {
    if (s.end < s.start) std::abort();
    if (s.closed() && s.end == s.start) std::abort();
  }
  const DayZone utc = ZoneOffset([](std::int64_t) { return 0; });
  const auto squares = strip_of(lines, now, utc, 3);
  if (squares.size() != 3 || squares.back().date != "2026-12-15") std::abort();
  TimePoint reach = *parse_utc_seconds("2026-12-14T00:00:00Z");
  for (const DayStretch& d : day_of(lines, "2026-12-14", now, utc)) {
    if (d.stretch.start < reach) std::abort();
    reach = d.stretch.end;
  }
  if (reach != *parse_utc_seconds("2026-12-15T00:00:00Z")) std::abort();
  const WeekCount week = week_of(lines, now);
  int counted = 0;
  for (const auto& [colour, count] : week.to) counted += count;
  if (counted != week.changes) std::abort();
  week_line(week);
  return 0;
}
