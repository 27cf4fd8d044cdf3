#pragma once
// Signed notes (the public signed-note format): a text ending in a line feed, an empty
// line, then one or more signature lines "— <key name> <base64 of key ID and signature>".
// Read strictly; a signature is believed only from a key the caller lists.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "seal/contract/note_key.h"

namespace seal {

inline constexpr std::uint8_t ED25519 = 1;              // Ed25519 over the note text
inline constexpr std::uint8_t COSIGNATURE_ED25519 = 4;  // a timestamped Ed25519 checkpoint cosignature
inline constexpr std::size_t MAX_SIGNATURES = 64;
inline constexpr std::size_t MAX_NOTE_BYTES = 1048576;

// A note, key, checkpoint or cosignature that does not count: "<field>: <reason>".
using NoteRefused = NoteKeyRefused;

// A note or a cosignature is checked under NoteKey keys (seal/contract/note_key.h).
// True only for a key of type 0x01 or 0x04 whose Ed25519 signature over message verifies.
bool verifier_check(const NoteKey& key, std::string_view message, std::string_view signature) noexcept;
// A verifier made from its parts, its key ID computed and its text written.
NoteKey make_verifier(std::string name, std::uint8_t type, std::string public_key);

struct SignatureLine {
  std::string name;
  std::array<std::uint8_t, 4> key_id{};
  std::string signature;  // the bytes after the key ID
};

// "— <name> <base64(key ID ‖ signature)>\n"; the key ID is the first 4 bytes given.
std::string signature_line(std::string_view name, std::string_view id_and_signature);
SignatureLine parse_signature_line(std::string_view line, const std::string& field = "signature");

struct Note {
  std::string text;  // up to and including the line feed before the last empty line
  std::vector<SignatureLine> signatures;
};
Note parse_note(std::string_view data);

struct NoteVerified {
  std::string text;
  std::vector<std::string> names;  // of the listed keys whose signatures verified
};
// Signatures of keys not listed (by name and key ID) are passed over; every listed key's
// signature must be of type 0x01 and verify, and at least one must be there.
NoteVerified verify_note(std::string_view data, const std::vector<NoteKey>& verifiers);

}  // namespace seal
