#pragma once
// Signed-note verifier keys as text: "<name>+<8 hex key ID>+<base64 of type byte and key>",
// and the strict base64 they use. A witnesses list names cosigners by such keys.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "seal/core/refused.h"

namespace seal {

// One verifier key as read.
struct NoteKey {
  std::string name;
  std::array<std::uint8_t, 4> key_id{};
  std::uint8_t type = 0;
  std::string public_key;  // 32 raw bytes
  std::string text;        // as written
};

// Standard base64 with padding, and its strict reading: Refused (with the field) for text
// that does not decode ("is not base64") or that is not the one canonical spelling.
std::string b64(std::string_view data);
std::string unb64(std::string_view text, const std::string& field = "base64");

// The first 4 bytes of SHA-256(name, LF, type byte, public key).
std::array<std::uint8_t, 4> note_key_id(std::string_view name, std::uint8_t type, std::string_view public_key);

// A refusal of a note key or its base64, shown as "<field>: <reason>".
class NoteKeyRefused : public Refused {
 public:
  NoteKeyRefused(std::string field, std::string reason)
      : Refused(field + ": " + reason), field(std::move(field)), reason(std::move(reason)) {}
  std::string field, reason;
};

// Refuses (under field) a key name that is not 1 to 255 bytes or holds white space, a plus
// sign or a control character.
void check_key_name(std::string_view name, const std::string& field);

// Reads a verifier key, refusing under the field given. Ed25519 keys of type 0x01 (notes)
// and 0x04 (timestamped cosignatures) only.
NoteKey parse_vkey(const nlohmann::json& text, const std::string& field = "vkey");

}  // namespace seal
