/*
 * Builds the light's day squares, one day's stretches and the week's colour count from
 * stretches(), and words that count. The functions that take an engine join the file's lines with
 * the pending ones, sort them and hand them to the matching _of function. Those work on the lines
 * passed in and need them sorted. Local midnights are turned into UTC moments first, so stretches
 * and day bounds are compared on one scale, and the current day is cut off at now.
 */
#include "desktop/pelorin_desktop/history/light_views.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 4> ORDER{"red", "amber", "grey", "green"};

// Lower is worse: red is 0 and green is 3. A word outside ORDER gives 4, after the colours.
int rank(std::string_view state) {
  for (std::size_t i = 0; i < ORDER.size(); ++i) {
    if (ORDER[i] == state) return static_cast<int>(i);
  }
  return static_cast<int>(ORDER.size());
}

// floor rounds down before 1970 too, where a plain cast would round towards zero: half a second
// before the epoch is -1, not 0.
std::int64_t unix_of(TimePoint at) { return floor<seconds>(at).time_since_epoch().count(); }

const ZoneOffset& zone_or_local(const DayZone& zone) { return zone ? *zone : local_zone(); }

// The UTC moment of local midnight starting the date, by the offset in force at that midnight.
TimePoint midnight(sys_days date, const ZoneOffset& zone) {
  const std::int64_t local = date.time_since_epoch().count() * 86400;
  // The zone takes a UTC moment, which is not known yet, so the local time stands in for it in a
  // first guess. The next line reads the offset again at that guess, which matters when the clock
  // changes near midnight. With an offset of 7200 seconds, local 86400 becomes UTC 79200.
  std::int64_t utc = local - zone(local);
  utc = local - zone(utc);
  return TimePoint(seconds(utc));
}

sys_days local_date(TimePoint at, const ZoneOffset& zone) {
  const std::int64_t utc = unix_of(at);
  return floor<days>(sys_seconds(seconds(utc + zone(utc))));
}

std::string iso_date(sys_days date) {
  const year_month_day ymd(date);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

std::optional<sys_days> parse_date(std::string_view text) {
  // The length test comes first, since the indexing here and in the loop relies on ten characters.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t k = 0; k < lengths[p]; ++k) {
      const char c = text[starts[p] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  // The calendar type accepts year 0, so it is turned away here; ok() below refuses days that do
  // not exist, such as 2023-02-29.
  if (parts[0] < 1) return std::nullopt;
  const year_month_day ymd{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                           std::chrono::day(static_cast<unsigned>(parts[2]))};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

// The stretches clipped to [start, limit), limit being the day's end held to now. A colour
// stretch of no length lying within the day is kept as it is.
std::vector<Stretch> clipped(const std::vector<Stretch>& all, TimePoint start, TimePoint end, TimePoint limit) {
  std::vector<Stretch> out;
  for (const Stretch& s : all) {
    const TimePoint a = std::max(s.start, start);
    const TimePoint b = std::min(s.end, limit);
    if (b > a) {
      out.push_back({a, b, s.state, s.reason});
    } else if (!s.closed() && s.start == s.end && s.start >= start && s.start < end) {
      // Two colour lines at the same moment leave the first with no length, and it still counts
      // for its day. The test uses end and not limit, so a colour that starts exactly at now is
      // kept as well.
      out.push_back(s);
    }
  }
  return out;
}

// Whether colour stretches cover every moment of [start, limit).
bool covered(std::vector<Stretch> colours, TimePoint start, TimePoint limit) {
  // The sweep below sees a gap only if starts come in order. The vector is taken by value, so the
  // caller's order stays as it was.
  std::sort(colours.begin(), colours.end(), [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
  TimePoint reach = start;
  for (const Stretch& s : colours) {
    // reach is the moment up to which there is no gap. Stretches 0 to 5 and 7 to 9 fail here,
    // since 7 lies past 5.
    if (s.start > reach) return false;
    reach = std::max(reach, s.end);
  }
  return reach >= limit;
}

std::vector<LightLine> with_pending(Engine& engine, const std::vector<LightLine>& pending) {
  std::vector<LightLine> lines = read_light(engine);
  lines.insert(lines.end(), pending.begin(), pending.end());
  // Pending lines may be dated before lines of the file, and stretches() needs them all in time
  // order.
  sort_lines(lines);
  return lines;
}

}  // namespace

std::string_view light_word(std::string_view state) {
  if (state == "red") return "bad";
  if (state == "amber") return "attention";
  if (state == "grey") return "unknown";
  if (state == "green") return "ok";
  return CLOSED_WORD;
}

std::vector<DaySquare> strip_of(const std::vector<LightLine>& lines, TimePoint now, const DayZone& zone, int days) {
  const ZoneOffset& offset = zone_or_local(zone);
  const std::vector<Stretch> all = stretches(lines, now);
  const sys_days today = local_date(now, offset);
  std::vector<DaySquare> out;
  // Counting back down to 0 puts the oldest day first and today last; days of 0 or less gives an
  // empty strip.
  for (int back = days - 1; back >= 0; --back) {
    const sys_days date = today - std::chrono::days(back);
    const TimePoint start = midnight(date, offset);
    const TimePoint end = midnight(date + std::chrono::days(1), offset);
    const TimePoint limit = std::min(end, now);
    std::vector<Stretch> colours;
    for (Stretch& s : clipped(all, start, end, limit)) {
      if (!s.closed()) colours.push_back(std::move(s));
    }
    std::string state(CLOSED_WORD);
    for (const Stretch& s : colours) {
      // The closed word means no colour found yet, so the first colour replaces it and after that
      // only a worse one does: green, amber, grey ends as amber. A day without colours stays
      // closed.
      if (state == CLOSED_WORD || rank(s.state) < rank(state)) state = s.state;
    }
    // Time nobody watched is never green: the day is at least grey.
    if (state != CLOSED_WORD && !covered(colours, start, limit) && rank(state) > rank("grey")) state = "grey";
    out.push_back({iso_date(date), state, std::string(light_word(state))});
  }
  return out;
}

std::vector<DayStretch> day_of(const std::vector<LightLine>& lines, std::string_view which, TimePoint now,
                               const DayZone& zone) {
  const auto date = parse_date(which);
  if (!date) refuse("'" + std::string(which) + "' is not a date");
  const ZoneOffset& offset = zone_or_local(zone);
  const TimePoint start = midnight(*date, offset);
  const TimePoint end = midnight(*date + std::chrono::days(1), offset);
  // A day that has not begun has no stretches at all, rather than one closed gap.
  if (start >= now) return {};
  const TimePoint limit = std::min(end, now);
  std::vector<DayStretch> out;
  const auto gap = [&](TimePoint from, TimePoint to) {
    out.push_back({{from, to, std::string(CLOSED_WORD), std::string(CLOSED)}, std::string(CLOSED_WORD)});
  };
  // Everything before reach is already in out. If the first run opened at 09:00 that day, the
  // hours from 00:00 become a closed gap; with no lines at all, the gap after the loop fills the
  // whole day.
  TimePoint reach = start;
  for (Stretch& s : clipped(stretches(lines, now), start, end, limit)) {
    if (s.start > reach) gap(reach, s.start);
    reach = std::max(reach, s.end);
    // The word is taken before s is moved away on the next line.
    std::string word(light_word(s.state));
    out.push_back({std::move(s), std::move(word)});
  }
  if (reach < limit) gap(reach, limit);
  return out;
}

WeekCount week_of(const std::vector<LightLine>& lines, TimePoint now, int days) {
  WeekCount found;
  found.days = days;
  int counts[4] = {0, 0, 0, 0};
  const TimePoint from = now - std::chrono::days(days);
  std::string last;
  for (const Stretch& s : stretches(lines, now)) {
    if (s.closed()) continue;
    // The first colour ever seen is no change, and neither is a new line with the same colour.
    // Green 8 days ago, red 2 days ago and green yesterday count as 2 changes over 7 days.
    if (!last.empty() && s.state != last && s.start >= from) {
      ++found.changes;
      ++counts[rank(s.state)];
    }
    // Set for stretches older than the window too, so its first change is measured against the
    // colour before it. Closed stretches are skipped above, so red, closed, red is no change.
    last = s.state;
  }
  for (std::size_t i = 0; i < ORDER.size(); ++i) {
    if (counts[i] > 0) found.to.emplace_back(std::string(ORDER[i]), counts[i]);
  }
  return found;
}

std::vector<DaySquare> strip(Engine& engine, TimePoint now, const DayZone& zone, int days,
                             const std::vector<LightLine>& pending) {
  return strip_of(with_pending(engine, pending), now, zone, days);
}

std::vector<DayStretch> day(Engine& engine, std::string_view which, TimePoint now, const DayZone& zone,
                            const std::vector<LightLine>& pending) {
  // Checked before the file is read, so a bad date refuses without that work; day_of checks again
  // because it can be called directly.
  if (!parse_date(which)) refuse("'" + std::string(which) + "' is not a date");
  return day_of(with_pending(engine, pending), which, now, zone);
}

WeekCount week(Engine& engine, TimePoint now, int days, const std::vector<LightLine>& pending) {
  return week_of(with_pending(engine, pending), now, days);
}

std::string week_line(const WeekCount& found) {
  const std::string head = "In the last " + std::to_string(found.days) + " days the light ";
  if (found.changes == 0) return head + "did not change color.";
  std::string out = head + "changed color " +
                    (found.changes == 1 ? std::string("once") : std::to_string(found.changes) + " times") + ": ";
  for (std::size_t i = 0; i < found.to.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(found.to[i].second) + " to " + found.to[i].first;
  }
  return out + ".";
}

}  // namespace desktop
