/*
 * Builds an Ed25519 key pair from one repeated byte, so a test gets the same key, key ID and
 * signatures on every run. The constructor settles the name, type and public key that the key ID
 * is computed from. A signature line then carries that ID, for a cosignature an eight-byte time,
 * and the raw signature, in that order.
 */
#pragma once
// Ed25519 signing of signed notes and cosignatures for tests, with OpenSSL directly: the
// seal never signs, and the witness side does not make notes yet.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "seal/evidence/cosignature.h"
#include "seal/evidence/signed_note.h"

namespace seal::testing {

class NoteSigner {
 public:
  // Signers given the same seed_byte share a key pair, and differ only by name and type.
  NoteSigner(std::string name, std::uint8_t type, unsigned char seed_byte) : name_(std::move(name)), type_(type) {
    unsigned char seed[32];
    for (auto& b : seed) b = seed_byte;
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed));
    unsigned char pub[32];
    std::size_t len = sizeof pub;
    if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), pub, &len) != 1) throw std::runtime_error("no test key");
    public_.assign(reinterpret_cast<const char*>(pub), len);
  }
  const std::string& public_key() const { return public_; }
  NoteKey verifier() const { return make_verifier(name_, type_, public_); }
  std::string id() const {
    const auto k = note_key_id(name_, type_, public_);
    return std::string(k.begin(), k.end());
  }

  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    // The digest stays null because Ed25519 hashes the message itself, and it signs in one call,
    // not in updates.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) !=
            1)
      throw std::runtime_error("test signing failed");
    return std::string(reinterpret_cast<const char*>(sig), len);
  }
  // The note's signature line (type 0x01 keys).
  std::string note_line(const std::string& text) const { return signature_line(name_, id() + sign(text)); }
  // The key ID, the time and the signature, as a cosignature's signature bytes.
  std::string cosignature_bytes(std::uint64_t time, const std::string& text) const {
    std::string t(8, '\0');
    // Big-endian, filled from the last byte: a time of 258 ends in the bytes 1, 2.
    for (int i = 7; i >= 0; --i, time >>= 8) t[static_cast<std::size_t>(i)] = static_cast<char>(time & 0xff);
    // The loop above has shifted time down to 0, so the value to sign is read back from the bytes;
    // the cast keeps a byte of 0x80 or more from sign-extending.
    std::uint64_t back = 0;
    for (char c : t) back = (back << 8) | static_cast<std::uint8_t>(c);
    return id() + t + sign(cosignature_message(back, text));
  }
  std::string cosignature_line(std::uint64_t time, const std::string& text) const {
    return signature_line(name_, cosignature_bytes(time, text));
  }

 private:
  std::string name_;
  std::uint8_t type_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::string public_;
};

}  // namespace seal::testing
