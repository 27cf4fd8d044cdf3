// Any bytes as the guard's trace: every line reads as an object (one that is not reads as an
// empty one), one per line of the text, and a line written back in the trace's form reads the
// same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/guard/guard_compare.h"
#include "desktop/pelorin_desktop/text/json_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto lines = desktop::guard::trace_lines(bytes);
  std::size_t breaks = 0;
  for (const char c : bytes) breaks += c == '\n';
  const std::size_t expected = breaks + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
  if (lines.size() != expected) std::abort();
  for (const auto& line : lines) {
    if (!line.is_object()) std::abort();
    const std::string text = desktop::dump_json(line, desktop::SORTED_LINE) + "\n";
    const auto back = desktop::guard::trace_lines(text);
    if (back.size() != 1 || back[0] != line) std::abort();
  }
  return 0;
}
