#include "seal/core/sha256.h"

// The SHA-256 functions OpenSSL 3 marks as deprecated in favour of its digest interface;
// they remain part of its API, and are what a short message costs least through.
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "seal/core/refused.h"

namespace seal {
namespace {

SHA256_CTX* ctx(unsigned char* state) { return reinterpret_cast<SHA256_CTX*>(state); }
static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 8, "the SHA-256 state does not fit its room");

}  // namespace

Sha256::Sha256() {
  if (SHA256_Init(ctx(state_)) != 1) throw std::runtime_error("SHA-256 could not be started");
}

Sha256& Sha256::update(const void* data, std::size_t size) {
  if (size != 0 && SHA256_Update(ctx(state_), data, size) != 1) throw std::runtime_error("SHA-256 update failed");
  return *this;
}

Digest Sha256::finish() {
  Digest out{};
  if (SHA256_Final(out.data(), ctx(state_)) != 1) throw std::runtime_error("SHA-256 could not be finished");
  SHA256_Init(ctx(state_));
  return out;
}

Digest sha256(std::string_view bytes) {
  thread_local Sha256 hasher;
  return hasher.update(bytes).finish();
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0x0f];
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw Refused("hex text of odd length");
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw Refused("not a hex digit");
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

bool is_lower_hex(std::string_view text, std::size_t n) {
  if (text.size() != n) return false;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: a byte is a digit when it lies between '0' and '9', a letter when it
  // lies between 'a' and 'f' (signed compares; every byte from 0x80 on is below both).
  const __m128i below0 = _mm_set1_epi8('0' - 1), above9 = _mm_set1_epi8('9' + 1);
  const __m128i belowa = _mm_set1_epi8('a' - 1), abovef = _mm_set1_epi8('f' + 1);
  for (; i + 16 <= n; i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(w, below0), _mm_cmplt_epi8(w, above9));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(w, belowa), _mm_cmplt_epi8(w, abovef));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xffff) return false;
  }
#endif
  // By table, without a branch per character: digits and letters come in no order a branch
  // could guess.
  static constexpr auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = 1;
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = 1;
    return t;
  }();
  unsigned all = 1;
  for (; i < n; ++i) all &= table[static_cast<unsigned char>(text[i])];
  return all != 0;
}

}  // namespace seal
