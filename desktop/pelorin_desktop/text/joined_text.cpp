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

}  // namespace desktop
