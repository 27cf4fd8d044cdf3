/*
 * Wraps an OpenSSL digest context in a copyable, movable value: the constructor starts the run,
 * update feeds it, and hexdigest finishes a duplicate so that the run can go on; a failing OpenSSL
 * call ends in std::runtime_error.
 */
#include "witness/lib/core/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace witness {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

namespace {
[[noreturn]] void unavailable() { throw std::runtime_error("SHA-256 is not available from OpenSSL"); }
}  // namespace

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
  if (ctx_->md == nullptr || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) unavailable();
}

Sha256::Sha256(const Sha256& other) : ctx_(std::make_unique<Context>()) {
  if (ctx_->md == nullptr || EVP_MD_CTX_copy_ex(ctx_->md, other.ctx_->md) != 1) unavailable();
}

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) {
    // The copy is made before ctx_ changes, so a copy that fails throws and leaves this object as
    // it was.
    Sha256 copy(other);
    ctx_ = std::move(copy.ctx_);
  }
  return *this;
}

// A moved-from object holds no context and may only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) != 1) unavailable();
}

std::string Sha256::hexdigest() const {
  Context copy;
  if (copy.md == nullptr || EVP_MD_CTX_copy_ex(copy.md, ctx_->md) != 1) unavailable();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(copy.md, digest, &len) != 1) unavailable();
  return to_hex(ByteView(digest, len));
}

}  // namespace witness
