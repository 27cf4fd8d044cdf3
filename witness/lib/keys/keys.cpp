/*
 * Wraps OpenSSL's Ed25519 calls: keys are made or loaded into a PrivateKey, which then feeds the
 * signing and export functions, while verify works from raw public bytes. Wrong lengths of seeds
 * and public keys throw Refused as the caller's mistake, OpenSSL failures throw runtime_error, and
 * verify answers false to both. The overloads taking a seed or a string view convert their
 * argument and pass it on.
 */
#include "witness/lib/keys/keys.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "witness/lib/keys/evp_handles.h"

namespace witness {

namespace {

using detail::MdCtx;
using detail::Pkey;

// OpenSSL wants a valid pointer even for an empty message.
const unsigned char* data_or_empty(ByteView view) {
  static const unsigned char kEmpty = 0;
  return view.empty() ? &kEmpty : view.data();
}

}  // namespace

// Both objects will free the same pointer, so the copy takes its own reference; without it the
// second free would hit a key already gone.
PrivateKey::PrivateKey(const PrivateKey& other) : pkey_(other.pkey_) { EVP_PKEY_up_ref(pkey_); }

// The source is left with null, which EVP_PKEY_free ignores, so its destructor does nothing.
PrivateKey::PrivateKey(PrivateKey&& other) noexcept : pkey_(std::exchange(other.pkey_, nullptr)) {}

// The parameter is already a copy or a moved value. After the swap it holds the old key and
// releases it on return, which also makes self-assignment work.
PrivateKey& PrivateKey::operator=(PrivateKey other) noexcept {
  std::swap(pkey_, other.pkey_);
  return *this;
}

PrivateKey::~PrivateKey() { EVP_PKEY_free(pkey_); }

PrivateKey generate() {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (pkey == nullptr) throw std::runtime_error("OpenSSL could not make an Ed25519 key");
  return PrivateKey(pkey);
}

PrivateKey private_from_bytes(ByteView seed) {
  if (seed.size() != SEED_LEN) throw Refused("private key seed must be exactly 32 bytes");
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  if (pkey == nullptr) throw std::runtime_error("OpenSSL could not load an Ed25519 seed");
  return PrivateKey(pkey);
}

Bytes private_bytes(const PrivateKey& key) {
  Bytes seed(SEED_LEN);
  std::size_t len = seed.size();
  // len goes in as the room available and comes back as the bytes written, so both the result and
  // the length are checked.
  if (EVP_PKEY_get_raw_private_key(key.native(), seed.data(), &len) != 1 || len != SEED_LEN) {
    throw std::runtime_error("OpenSSL could not give the Ed25519 seed");
  }
  return seed;
}

PrivateKey load_private(const PrivateKey& key) { return key; }

PrivateKey load_private(ByteView seed) { return private_from_bytes(seed); }

Bytes public_bytes(const PrivateKey& key) {
  Bytes pub(PUBLIC_KEY_LEN);
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.native(), pub.data(), &len) != 1 || len != PUBLIC_KEY_LEN) {
    throw std::runtime_error("OpenSSL could not give the Ed25519 public key");
  }
  return pub;
}

Bytes public_bytes(ByteView seed) { return public_bytes(private_from_bytes(seed)); }

Bytes sign(const PrivateKey& key, ByteView message) {
  MdCtx ctx(EVP_MD_CTX_new());
  Bytes sig(SIGNATURE_LEN);
  std::size_t len = sig.size();
  // No digest is named because Ed25519 takes the whole message in one call and hashes it itself.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.native()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, data_or_empty(message), message.size()) != 1 ||
      len != SIGNATURE_LEN) {
    throw std::runtime_error("OpenSSL could not make an Ed25519 signature");
  }
  return sig;
}

Bytes sign(const PrivateKey& key, std::string_view message) { return sign(key, as_bytes(message)); }

Bytes sign(ByteView seed, ByteView message) { return sign(private_from_bytes(seed), message); }

bool verify(ByteView public_key, ByteView message, ByteView signature) noexcept {
  // The lengths are checked before OpenSSL sees either buffer.
  if (public_key.size() != PUBLIC_KEY_LEN || signature.size() != SIGNATURE_LEN) return false;
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!pkey) return false;
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data_or_empty(message), message.size()) == 1;
}

bool verify(ByteView public_key, std::string_view message, ByteView signature) noexcept {
  return verify(public_key, as_bytes(message), signature);
}

std::string key_id(ByteView public_key) {
  if (public_key.size() != PUBLIC_KEY_LEN) throw Refused("a public key is exactly 32 bytes");
  return sha256_hex(public_key);
}

}  // namespace witness
