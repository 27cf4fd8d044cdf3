#include "witness/client/identity.h"

#include <algorithm>

#include "witness/lib/keys/did_key.h"
#include "witness/lib/keys/keys.h"

namespace witness::client {

bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string key_id_of(std::string_view raw_public_key) { return witness::key_id(as_bytes(raw_public_key)); }

std::string did_of(std::string_view raw_public_key) { return witness::did_from_public(as_bytes(raw_public_key)); }

std::string hex_to_bytes(std::string_view hex) {
  auto bytes = from_lower_hex(hex);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace witness::client
