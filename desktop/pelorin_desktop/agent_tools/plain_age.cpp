#include "desktop/pelorin_desktop/agent_tools/plain_age.h"

#include <cmath>
#include <cstdint>

namespace desktop::connect {

std::string age(double seconds) {
  // Not a number, or past any count a clock gives, reads as the largest whole count.
  double whole = std::isnan(seconds) ? 0 : std::trunc(seconds);
  if (whole < 0) whole = 0;
  if (whole > 9.0e18) whole = 9.0e18;
  const auto s = static_cast<std::int64_t>(whole);
  if (s < 60) return "under a minute";
  struct Unit {
    std::int64_t size;
    const char* name;
  };
  for (const Unit unit : {Unit{86400, "day"}, Unit{3600, "hour"}, Unit{60, "minute"}}) {
    if (s >= unit.size) {
      const std::int64_t n = s / unit.size;
      return std::to_string(n) + " " + unit.name + (n == 1 ? "" : "s");
    }
  }
  return "under a minute";
}

}  // namespace desktop::connect
