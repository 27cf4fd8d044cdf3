/*
 * Builds signed update statements for the tests from fixed phrases, so the keys are the same in
 * every run. A phrase is hashed to a seed, the seed gives an Ed25519 key pair, and the private
 * half signs the canonical bytes of the JSON fields. Fields have to be complete before signing,
 * since a later change would no longer match the signature.
 */
#include "statement_signing.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "seal/public/helpers.h"
#include "seal/public/pin_evidence.h"

namespace desktop::update::testing {
namespace {

namespace evidence = seal::pin_evidence;

// SHA-256 gives 64 hex characters, which decode to 32 raw bytes, the length of an Ed25519 seed.
std::string seed_of(const std::string& words) { return *evidence::hex_bytes(seal::sha256_hex(words)); }

const std::string& test_seed() {
  static const std::string seed = seed_of("pelorin update check test release key");
  return seed;
}

// These deleters let unique_ptr release the OpenSSL handles on the throwing paths as well.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> private_key(const std::string& seed) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
  if (key == nullptr) throw std::runtime_error("no Ed25519 key from the seed");
  return std::unique_ptr<EVP_PKEY, KeyFree>(key);
}

std::string public_of(const std::string& seed) {
  const auto key = private_key(seed);
  std::string raw(32, '\0');
  // OpenSSL reads size as the room in the buffer and writes back the length used, 32 for Ed25519.
  std::size_t size = raw.size();
  EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
  return raw;
}

std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned so that one above 0x7f cannot give a negative index. For
  // example 0xaf gives 10 and 15, written as "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string sign(const std::string& seed, const std::string& message) {
  const auto key = private_key(seed);
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  // Ed25519 hashes the message itself, so the digest argument must be null and the message goes in
  // with one call.
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return signature;
}

}  // namespace

std::string test_release_key() { return public_of(test_seed()); }
std::string test_release_key_hex() { return hex(test_release_key()); }
std::string other_key() { return public_of(seed_of("a key no build carries")); }

nlohmann::json signed_statement(nlohmann::json fields, const std::string& seed) {
  const std::string& signing = seed.empty() ? test_seed() : seed;
  // A key_id from the caller is kept, so a test can sign with a wrong one. A null key_id counts as
  // present here and is then erased below, which leaves the statement without it.
  if (!fields.contains("key_id")) fields["key_id"] = evidence::key_id_of(public_of(signing));
  for (auto it = fields.begin(); it != fields.end();) {
    // erase returns the iterator after the removed field, so the loop must not advance again.
    it = it->is_null() ? fields.erase(it) : std::next(it);
  }
  // The right side is evaluated before fields["sig"] creates the entry, so the signed bytes do not
  // contain a sig made here.
  fields["sig"] = hex(sign(signing, evidence::canonical_bytes(fields)));
  return fields;
}

nlohmann::json statement_of(const std::string& version, const std::string& download) {
  return signed_statement({{"download", download},
                           {"kind", "latest_version"},
                           {"published_at", "2026-10-31T10:00:00Z"},
                           {"v", 1},
                           {"version", version}});
}

}  // namespace desktop::update::testing
