/*
 * Words a verdict as a red line, picks the way back from it, and decides whether an address may be
 * sent a pack's pin key.
 */
#include "desktop/pelorin_desktop/pin_now/pin_words.h"

#include "desktop/pelorin_desktop/pin_state/read_back.h"

namespace desktop::pins {

std::string red_line(std::string_view verdict) {
  std::string line(verify_line_of(verdict));
  if (line.empty()) line = std::string(verify_line_of(NOT_CHECKED));
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line + ".";
}

std::string_view way_back(std::string_view verdict) {
  return verdict == KEY_CHANGED ? WAY_BACK_KEY_CHANGED : WAY_BACK_REWRITTEN;
}

bool pack_key_url_ok(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  // Compared letter for letter, so a scheme in capitals is refused.
  if (url.substr(0, scheme.size()) != scheme) return false;
  std::string_view authority = url.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    return close != std::string_view::npos && close > 1;
  }
  return !authority.substr(0, authority.find(':')).empty();
}

}  // namespace desktop::pins
