#pragma once
// Ed25519 signature checks (verification only) with arithmetic of the library's own, which
// refuse every weak point: a point not in its one canonical encoding, a point of small
// order, or one with a part of small order, whether it stands as the key or as R.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace seal::ed25519 {

// True only for a 32-byte key and a 64-byte signature whose key and R are not weak, whose
// S is below the group order and for which S*B = R + k*A. Never throws.
bool verify(std::string_view public_key, std::string_view message, std::string_view signature) noexcept;

// std::nullopt for a usable key, else why it is not: "a public key is 32 bytes", or the
// reason the point is weak.
std::optional<std::string> weak_key(std::string_view public_key);

namespace detail {
// How many 32-byte inputs have been decoded and tested (cache misses), for tests.
std::uint64_t points_tested();
}  // namespace detail

}  // namespace seal::ed25519
