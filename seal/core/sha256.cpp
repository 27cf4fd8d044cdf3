#include "seal/core/sha256.h"

#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define SEAL_SHA_EXTENSIONS 1
#endif

#include "seal/core/refused.h"
#include "seal/core/sha256_plain.h"

namespace seal {
namespace {

constexpr std::uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t INITIAL[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// The compression of whole 64-byte blocks into the chaining value, in plain code.
void compress_plain(std::uint32_t h[8], const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t w[64];
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + ROUND_CONSTANTS[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      k = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
  }
}

#if defined(SEAL_SHA_EXTENSIONS)
// The same through the processor's SHA extensions. Their round instruction keeps the working
// variables as two vectors, A B E F and C D G H, and takes two rounds' message words plus
// constants at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_extensions(std::uint32_t h[8], const std::uint8_t* data,
                                                                     std::size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  hgfe = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
    for (int i = 0; i < 16; ++i) {
      // Message words 4i .. 4i+3 are w[i % 4]; from the fifth group on they are worked out
      // from the four groups before, in place of the oldest.
      if (i >= 4) {
        __m128i& oldest = w[i % 4];
        const __m128i next = _mm_add_epi32(_mm_sha256msg1_epu32(oldest, w[(i + 1) % 4]),
                                           _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
        oldest = _mm_sha256msg2_epu32(next, w[(i + 3) % 4]);
      }
      __m128i words =
          _mm_add_epi32(w[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(ROUND_CONSTANTS + 4 * i)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
      words = _mm_shuffle_epi32(words, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool has_sha_extensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}
#endif

// The running state, held in the room the header keeps for it: a plain value, copied as bytes.
struct Sha256State {
  std::uint32_t h[8];
  std::uint64_t bytes;
  std::uint8_t block[64];
};
static_assert(sizeof(Sha256State) <= 112 && alignof(Sha256State) <= 8, "the SHA-256 state does not fit its room");

using Compress = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

Compress chosen_compress() {
#if defined(SEAL_SHA_EXTENSIONS)
  if (has_sha_extensions()) return &compress_extensions;
#endif
  return &compress_plain;
}

// Chosen at the first hash, not by a static initialiser, so that hashing from another file's
// initialiser finds it chosen.
void compress(std::uint32_t* h, const std::uint8_t* data, std::size_t blocks) {
  static const Compress chosen = chosen_compress();
  chosen(h, data, blocks);
}

}  // namespace

bool sha256_uses_extensions() { return chosen_compress() != &compress_plain; }

Digest sha256_plain(std::string_view bytes) {
  // The message padded whole: a one, zeros to 56 bytes past a block's start, the length.
  std::string padded(bytes);
  padded.push_back(static_cast<char>(0x80));
  while (padded.size() % 64 != 56) padded.push_back('\0');
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) padded.push_back(static_cast<char>(bits >> (56 - 8 * i)));
  std::uint32_t h[8];
  std::memcpy(h, INITIAL, sizeof h);
  compress_plain(h, reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size() / 64);
  Digest out{};
  for (int i = 0; i < 32; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

Sha256::Sha256() {
  Sha256State& st = *new (state_) Sha256State;
  std::memcpy(st.h, INITIAL, sizeof st.h);
  st.bytes = 0;
}

Sha256& Sha256::update(const void* data, std::size_t size) {
  Sha256State& st = *std::launder(reinterpret_cast<Sha256State*>(state_));
  std::uint32_t* const h = st.h;
  std::uint64_t& fed = st.bytes;
  std::uint8_t* const block = st.block;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t held = static_cast<std::size_t>(fed % 64);
  fed += size;
  if (held != 0) {
    const std::size_t take = std::min(size, 64 - held);
    std::memcpy(block + held, p, take);
    p += take;
    size -= take;
    held += take;
    if (held < 64) return *this;
    compress(h, block, 1);
  }
  if (size >= 64) {
    compress(h, p, size / 64);
    p += size / 64 * 64;
    size %= 64;
  }
  if (size != 0) std::memcpy(block, p, size);
  return *this;
}

Digest Sha256::finish() {
  Sha256State& st = *std::launder(reinterpret_cast<Sha256State*>(state_));
  std::uint32_t* const h = st.h;
  std::uint64_t& fed = st.bytes;
  std::uint8_t* const block = st.block;
  const std::uint64_t bits = fed * 8;
  std::size_t held = static_cast<std::size_t>(fed % 64);
  block[held++] = 0x80;
  if (held > 56) {
    std::memset(block + held, 0, 64 - held);
    compress(h, block, 1);
    held = 0;
  }
  std::memset(block + held, 0, 56 - held);
  for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  compress(h, block, 1);
  Digest out{};
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(h[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(h[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(h[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(h[i]);
  }
  std::memcpy(h, INITIAL, sizeof st.h);
  fed = 0;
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
