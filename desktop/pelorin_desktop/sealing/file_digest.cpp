#include "desktop/pelorin_desktop/sealing/file_digest.h"

#include "seal/public/seal.h"

namespace desktop {

std::string sha256_text(std::string_view bytes) { return seal::sha256_hex(bytes); }

struct Sha256Stream::State {
  seal::Sha256 hash;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const void* data, std::size_t size) { state_->hash.update(data, size); }

std::string Sha256Stream::finish() { return seal::to_hex(state_->hash.finish()); }

}  // namespace desktop
