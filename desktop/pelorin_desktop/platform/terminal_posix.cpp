/*
 * Asks isatty of the standard streams; redirected input alone makes both answers false.
 */
#include <unistd.h>

#include "desktop/pelorin_desktop/platform/terminal.h"

namespace desktop {

bool person_at_terminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace desktop
