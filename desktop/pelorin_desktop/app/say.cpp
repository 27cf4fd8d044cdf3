/*
 * Prints single lines, flushed at once, and reports a failed write as false.
 */
#include "desktop/pelorin_desktop/app/say.h"

#include <iostream>

#include "desktop/pelorin_desktop/platform/console.h"

namespace desktop {
namespace {

bool print(std::ostream& stream, std::string_view line) {
  stream << line << '\n' << std::flush;
  if (stream.fail()) {
    // The failed state would otherwise stay on the shared stream and make every later line fail
    // too.
    stream.clear();
    return false;
  }
  return true;
}

}  // namespace

bool say(std::string_view line) {
  if (!output_stream_open()) return false;
  return print(std::cout, line);
}

bool say_error(std::string_view line) { return print(std::cerr, line); }

void console() { attach_parent_console(); }

}  // namespace desktop
