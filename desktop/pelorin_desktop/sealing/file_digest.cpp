/*
 * Hashes bytes with SHA-256 into hex text, in one call or through a stream fed piece by piece. The
 * stream owns one OpenSSL context for its whole life, and a failed OpenSSL step throws.
 */
#include "desktop/pelorin_desktop/sealing/file_digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "seal/public/seal.h"

namespace desktop {

std::string sha256_text(std::string_view bytes) { return seal::sha256_hex(bytes); }

struct Sha256Stream::State {
  EVP_MD_CTX* context = nullptr;
  // OpenSSL's free accepts null, so this also holds when the context could not be made.
  ~State() { EVP_MD_CTX_free(context); }
  void start() {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 could not start");
  }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr) throw std::bad_alloc();
  state_->start();
}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(state_->context, data, size) != 1) throw std::runtime_error("SHA-256 could not take more bytes");
}

std::string Sha256Stream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1) throw std::runtime_error("SHA-256 could not finish");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  // High half first: the byte 0xAF becomes "af", and 32 bytes become 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0xF];
  }
  // Begins a new digest, so the same stream can hash another text.
  state_->start();
  return out;
}

}  // namespace desktop
