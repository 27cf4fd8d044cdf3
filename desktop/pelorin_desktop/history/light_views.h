#pragma once
// What the Log page shows of the light's history: one square per day, one day's stretches with
// the gaps while nothing watched, and how often the light changed colour in the last week.
// Each reads the file afresh and adds the recorder's unwritten lines.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/history/light_stretches.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop {

// "bad", "attention", "unknown", "ok", and "closed" for closed.
std::string_view light_word(std::string_view state);

struct DaySquare {
  std::string date;  // "YYYY-MM-DD"
  std::string state;
  std::string word;
  bool operator==(const DaySquare&) const = default;
};

struct DayStretch {
  Stretch stretch;
  std::string word;
};

struct WeekCount {
  int days = WEEK_DAYS;
  int changes = 0;
  // Per colour counted, in the order red, amber, grey, green.
  std::vector<std::pair<std::string, int>> to;
};

// The zone days are bounded by; none: this computer's local time, each midnight by the offset
// in force at that midnight, so the day of a clock change is 23 or 25 hours long.
using DayZone = std::optional<ZoneOffset>;

std::vector<DaySquare> strip(Engine& engine, TimePoint now, const DayZone& zone = std::nullopt, int days = LIGHT_DAYS,
                             const std::vector<LightLine>& pending = {});

// One day's stretches, oldest first, the gaps filled as closed. which is "YYYY-MM-DD"; any
// other text refuses (desktop::Error, refused) with "'{which}' is not a date".
std::vector<DayStretch> day(Engine& engine, std::string_view which, TimePoint now, const DayZone& zone = std::nullopt,
                            const std::vector<LightLine>& pending = {});

WeekCount week(Engine& engine, TimePoint now, int days = WEEK_DAYS, const std::vector<LightLine>& pending = {});

// "In the last 7 days the light did not change color." or "In the last 7 days the light
// changed color 3 times: 1 to red, 2 to green."
std::string week_line(const WeekCount& found);

// The same views over lines already in hand (the file's and the unwritten ones, sorted).
std::vector<DaySquare> strip_of(const std::vector<LightLine>& lines, TimePoint now, const DayZone& zone,
                                int days = LIGHT_DAYS);
std::vector<DayStretch> day_of(const std::vector<LightLine>& lines, std::string_view which, TimePoint now,
                               const DayZone& zone);
WeekCount week_of(const std::vector<LightLine>& lines, TimePoint now, int days = WEEK_DAYS);

}  // namespace desktop
