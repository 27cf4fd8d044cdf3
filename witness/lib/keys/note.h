#pragma once
// Signed notes, checkpoints and cosignatures in the public signed-note, tlog-checkpoint
// and tlog-cosignature formats, so that a witness that already cosigns such checkpoints
// can cosign this witness's log with nothing new installed. Nothing here keeps anything.
//
// Every reader refuses at the first fault with one NoteError naming its field, and gives
// nothing in part. Checks of signatures answer false inside; only a missing ML-DSA-44
// raises.
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"

namespace witness::note {

// The origin of the witness's checkpoints and the key name of its note key: the witness
// service's domain followed by "/witness/v1", a setting of the build shared with the seal
// side.
#ifndef PELORIN_WITNESS_ORIGIN
#define PELORIN_WITNESS_ORIGIN "witness.pelorin.invalid/witness/v1"
#endif
inline constexpr std::string_view ORIGIN = PELORIN_WITNESS_ORIGIN;

// Signature types.
inline constexpr std::uint8_t ED25519 = 0x01;
inline constexpr std::uint8_t COSIGNATURE_ED25519 = 0x04;
inline constexpr std::uint8_t COSIGNATURE_MLDSA44 = 0x06;

inline constexpr std::size_t MAX_SIGNATURES = 64;
inline constexpr std::size_t MAX_NOTE_BYTES = 1048576;
inline constexpr std::size_t KEY_ID_LEN = 4;
inline constexpr std::size_t MLDSA44_PUBLIC_KEY_LEN = 1312;

// A note, key, checkpoint or cosignature this code will not read or write.
class NoteError : public FieldRefused {
 public:
  using FieldRefused::FieldRefused;
};

// Standard base64 with padding, and its strict reader: the one canonical spelling only
// ("is not base64", "is not the canonical base64 spelling", at `field`).
std::string b64(ByteView data);
Bytes unb64(std::string_view text, std::string_view field);

// The key name rule (1 to 255 bytes of UTF-8; no plus sign, white space or control
// character), refused at `field`.
void check_key_name(std::string_view name, std::string_view field);

// The 4-byte key ID: SHA-256 of the name, a newline, the type byte and the key, cut to 4.
Bytes key_id(std::string_view name, std::uint8_t kind, ByteView public_key);

// One key a note or a cosignature is checked under.
struct Verifier {
  std::string name;
  std::uint8_t kind = ED25519;
  Bytes public_key;
  Bytes id;
  // Its verifier key text: name+<8 hex key ID>+<base64 of type and key>.
  std::string text() const;
};

// The verifier key of a key (the name is checked first, at `name`).
std::string vkey(std::string_view name, ByteView public_key, std::uint8_t kind = ED25519);
Verifier parse_vkey(std::string_view text, std::string_view field = "vkey");
// Verifier keys one a line; blank lines and lines starting with "#" are passed over; a bad
// line or a second key of one name and key ID refuses the whole list.
std::vector<Verifier> read_vkeys(std::string_view text, std::string_view field = "cosigners");

// One signature line: the long dash, a space, the name, a space, base64 of the key ID and
// the signature, and a newline.
std::string signature_line(std::string_view name, ByteView signature);

struct SignatureLine {
  std::string name;
  Bytes key_id;     // 4 bytes
  Bytes signature;  // what follows the key ID
};
SignatureLine parse_signature_line(std::string_view line, std::string_view field = "signature");

struct Note {
  std::string text;  // with its final newline
  std::vector<SignatureLine> signatures;
};
Note parse_note(std::string_view data);

// The text (ending in a newline), a blank line and one type 0x01 signature line.
std::string sign_note(std::string_view text, std::string_view name, const PrivateKey& key);

struct VerifiedNote {
  std::string text;
  std::vector<std::string> names;  // whose signatures verified, in line order
};
VerifiedNote verify_note(std::string_view data, const std::vector<Verifier>& verifiers);

// The adoption line, the one extension line of a checkpoint.
struct Adoption {
  std::uint64_t size = 0;
  Bytes root;
  std::string at;
  std::string by;
};
std::string adoption_line(std::uint64_t size, ByteView root, std::string_view at, std::string_view by);
Adoption parse_adoption_line(std::string_view line);

struct Checkpoint {
  std::string origin;
  std::uint64_t size = 0;
  Bytes root;
};
std::string checkpoint_text(std::string_view origin, std::uint64_t size, ByteView root,
                            std::optional<std::string_view> extension = std::nullopt);
Checkpoint parse_checkpoint(std::string_view text);
std::optional<std::string> checkpoint_extension(std::string_view text);

// What a type 0x04 cosignature signs, and what a type 0x06 one signs.
std::string cosignature_message(std::uint64_t timestamp, std::string_view text);
Bytes cosigned_subtree(std::string_view name, std::uint64_t timestamp, std::string_view origin, std::uint64_t size,
                       ByteView root);

// Whether ML-DSA-44 signing and checking are available from the OpenSSL in use.
bool mldsa_module();

// An ML-DSA-44 private key, for a cosigner that signs with one. Made only where
// mldsa_module() is true; elsewhere NoteError at vkey.
class MlDsaKey {
 public:
  static MlDsaKey generate();
  MlDsaKey(const MlDsaKey& other);
  MlDsaKey& operator=(MlDsaKey other) noexcept;
  ~MlDsaKey();
  EVP_PKEY* native() const { return pkey_; }

 private:
  explicit MlDsaKey(EVP_PKEY* pkey) : pkey_(pkey) {}
  EVP_PKEY* pkey_;
};

Bytes public_key(const PrivateKey& key);
Bytes public_key(const MlDsaKey& key);

// One cosignature line over a checkpoint text: type 0x04 with an Ed25519 key, 0x06 with
// an ML-DSA-44 key. Any other type is a plain refusal (Refused); 0x06 where ML-DSA-44 is
// not available is NoteError at vkey.
std::string cosign(const PrivateKey& key, std::string_view name, std::uint64_t timestamp, std::string_view text,
                   std::uint8_t kind = COSIGNATURE_ED25519);
std::string cosign(const MlDsaKey& key, std::string_view name, std::uint64_t timestamp, std::string_view text);

struct CheckedCosignature {
  Verifier verifier;
  std::uint64_t timestamp = 0;
};
CheckedCosignature verify_cosignature(std::string_view line, std::string_view text,
                                      const std::vector<Verifier>& verifiers);

// Whether the signature verifies under the verifier's key (Ed25519 for types 0x01 and
// 0x04, ML-DSA-44 for 0x06); false for any fault of key or signature. A type 0x06 check
// where ML-DSA-44 is not available is NoteError at vkey.
bool verifier_accepts(const Verifier& verifier, ByteView message, ByteView signature);

}  // namespace witness::note
