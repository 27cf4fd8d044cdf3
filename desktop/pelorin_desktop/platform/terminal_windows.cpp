#include <io.h>

#include "desktop/pelorin_desktop/platform/terminal.h"

namespace desktop {

bool person_at_terminal() { return ::_isatty(0) != 0 && ::_isatty(1) != 0; }

bool input_is_terminal() { return ::_isatty(0) != 0; }

}  // namespace desktop
