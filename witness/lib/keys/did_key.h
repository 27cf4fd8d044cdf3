#pragma once
// did:key identifiers of Ed25519 public keys ("did:key:z" and the base58btc spelling of
// the multicodec bytes 0xed 0x01 followed by the 32 key bytes), and the base58 codec.
// One key has exactly one identifier: any other spelling is refused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "witness/lib/core/bytes.h"

namespace witness {

inline constexpr std::string_view DID_PREFIX = "did:key:z";
inline constexpr std::array<std::uint8_t, 2> ED25519_PREFIX = {0xed, 0x01};
inline constexpr std::string_view ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// One "1" per leading zero byte, then the rest as one big-endian number in base 58.
std::string b58encode(ByteView data);

// The inverse of b58encode; Refused "holds a character outside the base58 alphabet".
Bytes b58decode(std::string_view text);

// The did:key of a raw public key; Refused "public key must be exactly 32 bytes".
std::string did_from_public(ByteView public_key);

// The 32-byte public key a did:key names, or Refused with the reason that follows "it"
// in a caller's sentence ("is not a valid did:key: it ...").
Bytes public_from_did(std::string_view did);

}  // namespace witness
