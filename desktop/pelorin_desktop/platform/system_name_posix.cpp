/*
 * Copies four uname fields; a failed call leaves all four texts empty.
 */
#include <sys/utsname.h>

#include "desktop/pelorin_desktop/platform/system_name.h"

namespace desktop {

SystemName this_system_name() {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  return SystemName{names.sysname, names.release, names.version, names.machine};
}

}  // namespace desktop
