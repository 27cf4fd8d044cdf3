#pragma once
// The did:key identifier of an Ed25519 public key, read strictly: "did:key:z" followed by the
// base58 (Bitcoin alphabet) spelling of the multicodec bytes 0xed 0x01 and the 32 key bytes.
// A key has exactly one identifier, so two identifiers name the same key exactly when they are
// the same text: any other spelling that a looser reader would take for the key is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

inline constexpr std::string_view DID_KEY_PREFIX = "did:key:z";
inline constexpr std::size_t DID_KEY_MAX_DIGITS = 64;
inline constexpr std::size_t ED25519_PUBLIC_LEN = 32;

// The refusals of public_of_did, each following the name of what was read ("id ").
inline constexpr std::string_view NOT_A_DID_KEY = R"(is not a did:key ("did:key:z" and the witness's key))";
inline constexpr std::string_view DID_KEY_ALPHABET =
    "is not a did:key: it holds a character outside the base58 alphabet";
inline constexpr std::string_view DID_KEY_NOT_ONE_KEY = "is not a did:key holding one 32 byte signing key";

// One "1" for each leading zero byte, then the rest read as one big-endian number in base 58.
std::string base58_encode(std::string_view bytes);
// One zero byte for each leading "1", then the number's big-endian bytes in the fewest bytes;
// none when a character is outside the alphabet.
std::optional<std::string> base58_decode(std::string_view digits);

// The 32 key bytes the did:key names. Refused (desktop::Error) with one of the three sentences
// above, in the order the checks run: the prefix and length, the alphabet, then the multicodec
// bytes, the length of what they hold and the spelling written again.
std::string public_of_did(std::string_view did);
// The did:key of a 32-byte key; refused (desktop::Error) for any other length.
std::string did_of_public(std::string_view key);
// The key id of the key the did:key names: the lower-case hex SHA-256 of its 32 bytes. Refused
// as public_of_did is.
std::string key_id_of_did(std::string_view did);

}  // namespace desktop
