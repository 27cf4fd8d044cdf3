#pragma once
// SHA-256 of the seal's own (sha256.cpp), through the processor's SHA extensions where it has
// them: the seal programs start once per agent tool call and no longer load OpenSSL to hash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace seal {

using Digest = std::array<std::uint8_t, 32>;

// Incremental hashing; reusable after finish() (it starts again). A copy carries the running
// state, so a digest can be taken of what was fed so far while the original goes on.
class Sha256 {
 public:
  Sha256();

  Sha256& update(const void* data, std::size_t size);
  Sha256& update(std::string_view bytes) { return update(bytes.data(), bytes.size()); }
  Digest finish();

 private:
  // The running state (chaining value, bytes fed, the unfinished block), held in place: a
  // plain value, copied as bytes.
  alignas(8) unsigned char state_[112];
};

Digest sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Lower-case hex of any byte string, and back (nullopt-free: throws std::invalid_argument
// on odd length or a character outside 0-9a-fA-F).
std::string to_hex(const std::uint8_t* data, std::size_t size);
inline std::string to_hex(const Digest& d) { return to_hex(d.data(), d.size()); }
std::string from_hex(std::string_view hex);

// True for exactly n characters of 0-9 and a-f.
bool is_lower_hex(std::string_view text, std::size_t n);

}  // namespace seal
