// Any bytes as RESUME.md or journal/HANDOFF.md: the heading reader never raises; a newest
// handoff found starts with its heading line, which is a handoff heading, and nothing after it
// in its text starts another entry; a carried marker is found for the newest heading's time
// only when some heading line ends with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/lifecycle/handoff_text.h"

using namespace desktop::lifecycle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto newest = newest_in(text);
  separator_after(text);
  if (!newest) return 0;
  if (!heading_time(newest->heading)) std::abort();
  if (!newest->text.starts_with(newest->heading)) std::abort();
  const std::string body = newest->body();
  for (std::size_t at = 0; at < body.size();) {
    std::size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    const std::string_view line = std::string_view(body).substr(at, end - at);
    if (line.starts_with("## ") || line.starts_with("# ")) std::abort();
    at = end + 1;
  }
  const std::string time = newest->time();
  const std::string carried = "## Handoff 2026-01-02 03:04:05 +0000 (the session ended" + carried_marker(time);
  if (!carries(std::string(text) + "\n" + carried + "\n", time)) std::abort();
  return 0;
}
