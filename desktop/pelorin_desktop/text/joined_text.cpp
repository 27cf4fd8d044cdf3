/*
 * Plain string helpers that build a new string and leave what they are given unchanged.
 */
#include "desktop/pelorin_desktop/text/joined_text.h"

namespace desktop {

std::string joined_text(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += between;
    text += part;
  }
  return text;
}

std::string without_outer_spaces(std::string_view text) {
  // Tabs and line breaks count as text here: only the space character is trimmed.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace desktop
