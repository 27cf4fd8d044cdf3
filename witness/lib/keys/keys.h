#pragma once
// Ed25519 keys: the one place where the witness library makes, loads and uses them.
// Keys come from OpenSSL's cryptographically secure generator or from a 32-byte seed.
// The seed is the one secret of the system: only the key file writer asks for it back,
// and nothing here prints, logs or stores it.
#include <openssl/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/refused.h"

namespace witness {

inline constexpr std::size_t SEED_LEN = 32;
inline constexpr std::size_t PUBLIC_KEY_LEN = 32;
inline constexpr std::size_t SIGNATURE_LEN = 64;

// An Ed25519 private key held in memory. Copies share one OpenSSL key object.
class PrivateKey {
 public:
  PrivateKey(const PrivateKey& other);
  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey other) noexcept;
  ~PrivateKey();

  // The OpenSSL key, owned by this object; for the library's own use.
  EVP_PKEY* native() const { return pkey_; }

 private:
  explicit PrivateKey(EVP_PKEY* pkey) : pkey_(pkey) {}
  EVP_PKEY* pkey_;

  friend PrivateKey generate();
  friend PrivateKey private_from_bytes(ByteView seed);
};

// A new key from the system's cryptographically secure random source.
PrivateKey generate();

// The key of a 32-byte seed; Refused "private key seed must be exactly 32 bytes".
PrivateKey private_from_bytes(ByteView seed);

// The key's 32-byte seed. Only the key file writer calls this.
Bytes private_bytes(const PrivateKey& key);

// A key given as a key or as a 32-byte seed (refused as by private_from_bytes).
PrivateKey load_private(const PrivateKey& key);
PrivateKey load_private(ByteView seed);

// The raw 32-byte public key of a private key or of a seed.
Bytes public_bytes(const PrivateKey& key);
Bytes public_bytes(ByteView seed);

// The 64-byte pure Ed25519 signature of the message (no prehash, no context);
// deterministic: the same key and message always give the same signature.
Bytes sign(const PrivateKey& key, ByteView message);
Bytes sign(const PrivateKey& key, std::string_view message);
Bytes sign(ByteView seed, ByteView message);

// Whether the signature verifies. Never throws: a key that is not 32 bytes, a signature
// that is not 64 bytes, a key OpenSSL cannot load and a bad signature all give false.
bool verify(ByteView public_key, ByteView message, ByteView signature) noexcept;
bool verify(ByteView public_key, std::string_view message, ByteView signature) noexcept;

// The key id of a raw public key: the lower-case hex SHA-256 of its 32 bytes;
// Refused "a public key is exactly 32 bytes" for any other length.
std::string key_id(ByteView public_key);

}  // namespace witness
