#pragma once
// SHA-256 through the plain code whatever the processor has, and whether the library's own
// hashing goes through the processor's SHA extensions here: tests hold the two to the same
// answers.
#include <string_view>

#include "seal/core/sha256.h"

namespace seal {

bool sha256_uses_extensions();
Digest sha256_plain(std::string_view bytes);

}  // namespace seal
