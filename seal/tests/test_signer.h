#pragma once
// A test witness that signs contract objects with Ed25519 through OpenSSL, so receipt and
// statement fixtures are made the way a witness makes them. The seal itself never signs.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "seal/contract/canonical.h"
#include "seal/core/sha256.h"

namespace seal::testing {

class TestSigner {
 public:
  explicit TestSigner(unsigned char seed_byte) {
    unsigned char seed[32];
    for (auto& b : seed) b = seed_byte;
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed));
    if (!key_) throw std::runtime_error("no test key");
    unsigned char pub[32];
    std::size_t len = sizeof pub;
    EVP_PKEY_get_raw_public_key(key_.get(), pub, &len);
    public_key_.assign(reinterpret_cast<const char*>(pub), len);
  }
  const std::string& public_key() const { return public_key_; }
  std::string public_hex() const {
    return to_hex(reinterpret_cast<const std::uint8_t*>(public_key_.data()), public_key_.size());
  }
  std::string key_id() const { return sha256_hex(public_key_); }

  // The object with "sig" added: Ed25519 over the canonical bytes of the object as given.
  Json signed_object(Json object) const {
    const std::string message = canonical_bytes(object);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) !=
            1)
      throw std::runtime_error("test signing failed");
    object["sig"] = to_hex(sig, len);
    return object;
  }

  Json receipt(const Json& head, const std::string& ns, std::int64_t seq) const {
    return signed_object({{"head", head},
                          {"key_id", key_id()},
                          {"kind", "receipt"},
                          {"namespace", ns},
                          {"received_at", "2026-10-17T09:00:00Z"},
                          {"v", 1},
                          {"witness_seq", seq}});
  }
  Json statement() const {
    return signed_object({{"key_id", key_id()},
                          {"kind", "witness_statement"},
                          {"public_key", public_hex()},
                          {"started_at", "2026-01-01T00:00:00Z"},
                          {"v", 1}});
  }
  // The witness client's record of the witness, as it writes it.
  std::string record() const {
    return canonical_bytes(Json{{"id", "did:key:test"},
                                {"key_id", key_id()},
                                {"public_key", public_hex()},
                                {"url", "https://witness.test"},
                                {"v", 2}}) +
           "\n";
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::string public_key_;
};

}  // namespace seal::testing
