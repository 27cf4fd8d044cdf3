/*
 * Turns time-sorted light lines into stretches in one pass, then fixes their ends in a second.
 * Within a run, a colour lasts until the next colour line, the closing line or now. seen holds the
 * time of the run's latest line and is empty outside a run, so it decides whether a line counts at
 * all.
 */
#include "desktop/pelorin_desktop/history/light_stretches.h"

#include <algorithm>
#include <optional>

namespace desktop {
namespace {

struct Open {
  TimePoint start{};
  std::optional<TimePoint> end;
  std::string state;
  std::string reason;
};

}  // namespace

std::vector<Stretch> stretches(const std::vector<LightLine>& lines, TimePoint now) {
  std::vector<Open> found;
  std::optional<Open> colour;
  std::optional<TimePoint> seen;
  TimePoint opened_at{};
  const auto end_colour = [&](TimePoint at) {
    if (!colour) return;
    colour->end = at;
    found.push_back(std::move(*colour));
    // A moved-from optional still holds a value, so without the reset the next call would push an
    // emptied stretch.
    colour.reset();
  };
  for (const LightLine& line : lines) {
    if (line.is_open()) {
      // The run before never logged its close, so it ends at its last line. Open 10:00, red 10:05,
      // open 11:00 gives red 10:00 to 10:05, then closed 10:05 to 11:00.
      if (seen) {
        end_colour(*seen);
        found.push_back({*seen, line.at, std::string(CLOSED_WORD), std::string(STOPPED)});
      } else if (!found.empty() && found.back().state == CLOSED_WORD && !found.back().end) {
        found.back().end = line.at;
      }
      colour.reset();
      seen = line.at;
      opened_at = line.at;
      continue;
    }
    if (!seen) continue;  // outside a run
    if (line.is_closed()) {
      end_colour(line.at);
      found.push_back({line.at, std::nullopt, std::string(CLOSED_WORD), std::string(CLOSED)});
      seen.reset();
      continue;
    }
    seen = line.at;
    if (line.is_colour()) {
      // The run's first colour starts when the run opened, not at its own line.
      const TimePoint start = colour ? line.at : opened_at;
      end_colour(line.at);
      colour = Open{start, std::nullopt, line.state, line.reason};
    }
  }
  end_colour(now);
  std::vector<Stretch> out;
  out.reserve(found.size());
  for (Open& one : found) {
    // A line dated after now (the clock was put back) never makes a stretch run backwards.
    const TimePoint end = std::max(one.end ? *one.end : now, one.start);
    const bool closed = one.state == CLOSED_WORD;
    if (closed && end <= one.start) continue;
    out.push_back({one.start, end, std::move(one.state), std::move(one.reason)});
  }
  return out;
}

}  // namespace desktop
