#include <windows.h>

#include "desktop/pelorin_desktop/platform/terminal.h"

namespace desktop {
namespace {

// A console, asked of the console itself: the C runtime's terminal test also says yes for the
// NUL device and for any other character device a stream was sent to.
bool is_console(DWORD stream) {
  const HANDLE handle = ::GetStdHandle(stream);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool person_at_terminal() { return is_console(STD_INPUT_HANDLE) && is_console(STD_OUTPUT_HANDLE); }

bool input_is_terminal() { return is_console(STD_INPUT_HANDLE); }

}  // namespace desktop
