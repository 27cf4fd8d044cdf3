/*
 * Picks the system at compile time, so a build gives one fixed answer.
 */
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop {

System this_system() {
#if defined(_WIN32)
  return System::windows;
#elif defined(__APPLE__)
  return System::macos;
#else
  return System::other;
#endif
}

}  // namespace desktop
