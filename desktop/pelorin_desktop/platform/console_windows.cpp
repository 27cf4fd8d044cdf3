/*
 * Checks the standard handles and, when output has none, borrows the parent's console.
 */
#include <windows.h>

#include <cstdio>

#include "desktop/pelorin_desktop/platform/console.h"

namespace desktop {

bool output_stream_open() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // Null means the process has no such handle; INVALID_HANDLE_VALUE means the call failed.
  return out != nullptr && out != INVALID_HANDLE_VALUE;
}

bool input_stream_open() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  return in != nullptr && in != INVALID_HANDLE_VALUE;
}

void attach_parent_console() {
  // Output that already has a handle, such as a redirected file, must not be replaced by the
  // console.
  if (output_stream_open()) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // Both streams to the console, written as UTF-8.
  FILE* ignored = nullptr;
  ::freopen_s(&ignored, "CONOUT$", "w", stdout);
  ::freopen_s(&ignored, "CONOUT$", "w", stderr);
  ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace desktop
