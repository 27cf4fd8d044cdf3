#pragma once
// The witness list shipped beside the witness client for a release: it must name exactly one
// witness, the built-in one, by its did:key, or every check would call the witness holding a pin
// unlisted.
#include <string>
#include <string_view>

namespace desktop::pins {

inline constexpr std::string_view NOT_DID_KEY = "is not a did:key";
inline constexpr std::string_view NOT_SIGNING_KEY = "does not name a 32 byte signing key";

// The key id (lower-case hex SHA-256 of the 32-byte key) of an Ed25519 did:key: "did:key:z" and
// base58 of 0xED 0x01 and the key, at most 64 characters. Refused (desktop::Error) with
// NOT_DID_KEY or NOT_SIGNING_KEY.
std::string did_key_id(std::string_view did);
// The same did:key's raw 32-byte public key, refused the same way.
std::string did_public_key(std::string_view did);

// Nothing when the list's witnesses hold exactly one entry, whose id is a did:key of the key id;
// refused (desktop::Error) naming what is wrong otherwise.
void check_witness_list(std::string_view bytes, std::string_view key_id);

}  // namespace desktop::pins
