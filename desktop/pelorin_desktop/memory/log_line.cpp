/*
 * Splits a memory log into lines and parses each as JSON, giving up on the whole log at the first
 * bad line.
 */
#include "desktop/pelorin_desktop/memory/log_line.h"

#include "desktop/pelorin_desktop/memory/memory_text.h"

namespace desktop::memory {

std::optional<std::vector<nlohmann::json>> log_entries(std::string_view bytes) {
  if (!is_utf8_text(bytes)) return std::nullopt;
  std::vector<nlohmann::json> entries;
  std::size_t from = 0;
  // The bound includes size() so the text after the last line feed is visited even when empty: for
  // "{}\n", from goes 0, 3, 4 and the blank second line is skipped.
  while (from <= bytes.size()) {
    std::size_t end = bytes.find('\n', from);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(from, end - from);
    from = end + 1;
    if (!has_visible(line)) continue;
    try {
      entries.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception&) {
      return std::nullopt;
    }
  }
  return entries;
}

}  // namespace desktop::memory
