/*
 * Splits the build's comma-joined list into raw keys, in the order listed; an empty list gives no
 * keys.
 */
#include "desktop/pelorin_desktop/update_check/release_settings.h"

#include "seal/public/pin_evidence.h"

namespace desktop::update {

std::vector<std::string> release_keys(std::string_view listed) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  // After a trailing comma at equals the size; substr then gives an empty entry, which the length
  // test drops.
  while (at <= listed.size() && !listed.empty()) {
    const std::size_t comma = listed.find(',', at);
    const std::string_view entry =
        listed.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (entry.size() == 64) {
      if (auto raw = seal::pin_evidence::hex_bytes(entry)) keys.push_back(std::move(*raw));
    }
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return keys;
}

}  // namespace desktop::update
