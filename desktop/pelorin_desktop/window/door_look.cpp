#include "desktop/pelorin_desktop/window/door_look.h"

#include "desktop/pelorin_desktop/theme/font_rules.h"
#include "seal/platform/random_source.h"

namespace desktop::window {

std::string door_token() {
  std::string token = base64(seal::secure_random_bytes(24));
  for (char& c : token) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!token.empty() && token.back() == '=') token.pop_back();
  return token;
}

bool same_token(std::string_view kept, std::string_view given) {
  // Every byte of the kept token is looked at whatever the given one holds, so the time taken
  // says nothing of how much of it matched.
  unsigned char differ = kept.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    differ |= static_cast<unsigned char>(static_cast<unsigned char>(kept[i]) ^ other);
  }
  return differ == 0 && !kept.empty();
}

}  // namespace desktop::window
