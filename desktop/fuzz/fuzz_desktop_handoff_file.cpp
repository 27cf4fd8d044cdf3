// Any bytes as a handoff file: read as the handoff front reads it, its parts checked. A refusal
// is the desktop's own error; parts that pass hold no line that could start a heading, no
// control character but line feed and tab, and an entry made of them reads back as the newest
// handoff with the same heading and parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/lifecycle/handoff_text.h"
#include "desktop/pelorin_desktop/text/json_read.h"

using namespace desktop::lifecycle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json given;
  try {
    given = desktop::strict_json(bytes);
  } catch (const std::exception&) {
    return 0;
  }
  std::array<std::string, 4> parts;
  try {
    parts = checked_parts(given);
  } catch (const desktop::Error&) {
    return 0;
  }
  for (const std::string& part : parts) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      const auto c = static_cast<unsigned char>(part[i]);
      if ((c < 32 && c != '\n' && c != '\t') || c == 127) std::abort();
      if (part[i] == '#' && (i == 0 || part[i - 1] == '\n')) std::abort();
    }
  }
  const std::string time = "2026-01-02 03:04:05 +0000";
  const std::string entry = entry_text(parts, time);
  const auto newest = newest_in(std::string(HANDOFF_START) + "\n" + entry);
  if (!newest || newest->heading != "## Handoff " + time || newest->time() != time) std::abort();
  for (std::size_t i = 0; i < PARTS.size(); ++i) {
    const std::string shown = parts[i].empty() ? std::string(LEFT_EMPTY) : parts[i];
    if (newest->text.find("### " + std::string(PARTS[i].heading) + "\n\n" + shown) == std::string::npos) std::abort();
  }
  return 0;
}
