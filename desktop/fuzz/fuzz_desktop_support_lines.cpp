// Any bytes as lines of the seal log and of the light's history, as the support report shows
// them: each line comes out as one line with no control character, never longer than the line
// plus the fixed words, and a line that fits no shape is the fixed unreadable line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/support/log_lines.h"
#include "desktop/pelorin_desktop/support/support_words.h"

using namespace desktop::support;

namespace {

void check(std::string_view in, const std::string& out) {
  if (holds_control(out)) std::abort();
  if (out.size() > in.size() + 200) std::abort();
  // Nothing but the time of a line that is not one known shape passes through.
  if (out != UNREADABLE && in.substr(0, 20) != std::string_view(out).substr(0, 20)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes, log_line(bytes));
  const std::string light = light_line(bytes);
  if (holds_control(light)) std::abort();
  const std::string line = light_line_text(bytes);
  if (holds_control(line)) std::abort();
  return 0;
}
