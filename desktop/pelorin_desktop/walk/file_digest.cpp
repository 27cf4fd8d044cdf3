#include "desktop/pelorin_desktop/walk/file_digest.h"

#include "seal/public/seal.h"

namespace desktop {

std::string sha256_text(std::string_view bytes) { return seal::sha256_hex(bytes); }

// The seal library's own SHA-256: a hook starts a fresh process on every tool call, and
// loading a crypto library only for this hash cost more than the hashing.
struct Sha256Stream::State {
  seal::Sha256Pieces hash;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const void* data, std::size_t size) { state_->hash.update(data, size); }

std::string Sha256Stream::finish() { return state_->hash.hex_digest(); }

}  // namespace desktop
