// The seal log's reading for the wipe gate over any bytes, since anything can write the file:
// whether it holds lines, and the restart-line test of each line. Neither may fail, and a log
// said to hold no lines has only blank or restart lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/pelorin_desktop/sealing/seal_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool holds = desktop::log_holds_lines(bytes);
  bool any_line = false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    const bool restart = desktop::is_restart_line(line);
    if (!restart && !desktop::log_holds_lines(line)) {
      // Not a restart line and holding nothing: it must be blank.
      for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f' && static_cast<unsigned char>(c) < 0x80 &&
            !(c >= 0x1c && c <= 0x1f)) {
          std::abort();
        }
      }
    }
    if (!restart && desktop::log_holds_lines(line)) any_line = true;
    start = end + 1;
  }
  if (holds != any_line) std::abort();
  return 0;
}
