#pragma once
// SHA-512 (FIPS 180-4), for the Ed25519 check: done here, like SHA-256, so that checking a
// signature loads no library.
#include <array>
#include <cstdint>
#include <string_view>

namespace seal {

using Digest512 = std::array<std::uint8_t, 64>;

// The digest of the pieces joined, in order.
Digest512 sha512_of(std::initializer_list<std::string_view> pieces);

}  // namespace seal
