#pragma once
// The stretches the light's lines describe: each colour from its line to the next, and the
// time nobody watched as "closed".
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/history/light_lines.h"

namespace desktop {

struct Stretch {
  TimePoint start{};
  TimePoint end{};
  // A colour word, or "closed" for time nobody watched.
  std::string state;
  std::string reason;
  bool closed() const { return state == CLOSED_WORD; }
  bool operator==(const Stretch&) const = default;
};

// The stretches of lines already sorted by time, the last ending at now.
std::vector<Stretch> stretches(const std::vector<LightLine>& lines, TimePoint now);

}  // namespace desktop
