/*
 * Reads the offset that localtime_r puts in tm_gmtoff, daylight saving included; a moment it
 * cannot convert gives 0.
 */
#include <time.h>

#include "desktop/pelorin_desktop/platform/local_time.h"

namespace desktop {

int local_offset_seconds(std::int64_t unix_seconds) {
  const time_t at = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (::localtime_r(&at, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace desktop
