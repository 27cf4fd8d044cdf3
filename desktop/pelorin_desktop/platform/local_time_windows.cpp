#include <time.h>

#include "desktop/pelorin_desktop/platform/local_time.h"

namespace desktop {

int local_offset_seconds(std::int64_t unix_seconds) {
  const __time64_t at = static_cast<__time64_t>(unix_seconds);
  struct tm local {};
  if (::_localtime64_s(&local, &at) != 0) return 0;
  // The local fields read as if they were UTC, less the moment itself.
  return static_cast<int>(::_mkgmtime64(&local) - at);
}

}  // namespace desktop
