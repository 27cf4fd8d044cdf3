/*
 * Verifies Ed25519 signatures and explains why a public key is unusable. Both the key and the
 * signature's first half go through tested, which decodes the bytes to a curve point, demands
 * membership of the prime-order group and caches the answer. verify then hashes, reduces the hash
 * modulo L and compares two points built by scalar_mul. The curve constants are built once on
 * first use; the cache and its counter are shared by the whole process, the cache under a mutex.
 */
#include "seal/contract/ed25519.h"

#include <array>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include "seal/core/sha512.h"

namespace seal::ed25519 {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;
using u128 = unsigned __int128;

// ---- The field of integers modulo p = 2^255 - 19, as five limbs of 51 bits. ----
// Every operation leaves each limb below 2^52, which keeps products within 128 bits.

constexpr std::uint64_t MASK51 = (std::uint64_t{1} << 51) - 1;

// Stands for v[0] + 2^51 v[1] + ... + 2^204 v[4]. One value can have several forms, zero and p for
// example, so compare through to_bytes and not limb by limb.
struct Fe {
  std::uint64_t v[5];
};

Fe fe_small(std::uint64_t n) { return Fe{{n, 0, 0, 0, 0}}; }

// Moves each limb's excess above 51 bits upward. What leaves the top has weight 2^255, which
// equals 19 modulo p, so it returns to limb 0 times 19. Limb 0 may end slightly above 2^51.
void carry(Fe& a) {
  std::uint64_t c;
  c = a.v[0] >> 51, a.v[0] &= MASK51, a.v[1] += c;
  c = a.v[1] >> 51, a.v[1] &= MASK51, a.v[2] += c;
  c = a.v[2] >> 51, a.v[2] &= MASK51, a.v[3] += c;
  c = a.v[3] >> 51, a.v[3] &= MASK51, a.v[4] += c;
  c = a.v[4] >> 51, a.v[4] &= MASK51, a.v[0] += 19 * c;
}

Fe add(const Fe& a, const Fe& b) {
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  carry(r);
  return r;
}

Fe sub(const Fe& a, const Fe& b) {
  // a + 4p - b: 4p's limbs exceed any limb of b, so nothing wraps.
  static constexpr std::uint64_t four_p[5] = {4 * (MASK51 - 18), 4 * MASK51, 4 * MASK51, 4 * MASK51, 4 * MASK51};
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + four_p[i] - b.v[i];
  carry(r);
  return r;
}

// Products whose limb indices sum to 5 or more wrap round with a factor 19: x[1] * y[4] has weight
// 2^255 and lands in r0 as x[1] * y4. With limbs below 2^52 each product stays under 2^109 and
// each sum under 2^112.
Fe mul(const Fe& a, const Fe& b) {
  const std::uint64_t *x = a.v, *y = b.v;
  const std::uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  u128 r0 = (u128)x[0] * y[0] + (u128)x[1] * y4 + (u128)x[2] * y3 + (u128)x[3] * y2 + (u128)x[4] * y1;
  u128 r1 = (u128)x[0] * y[1] + (u128)x[1] * y[0] + (u128)x[2] * y4 + (u128)x[3] * y3 + (u128)x[4] * y2;
  u128 r2 = (u128)x[0] * y[2] + (u128)x[1] * y[1] + (u128)x[2] * y[0] + (u128)x[3] * y4 + (u128)x[4] * y3;
  u128 r3 = (u128)x[0] * y[3] + (u128)x[1] * y[2] + (u128)x[2] * y[1] + (u128)x[3] * y[0] + (u128)x[4] * y4;
  u128 r4 = (u128)x[0] * y[4] + (u128)x[1] * y[3] + (u128)x[2] * y[2] + (u128)x[3] * y[1] + (u128)x[4] * y[0];
  r1 += r0 >> 51, r0 &= MASK51;
  r2 += r1 >> 51, r1 &= MASK51;
  r3 += r2 >> 51, r2 &= MASK51;
  r4 += r3 >> 51, r3 &= MASK51;
  r0 += (r4 >> 51) * 19, r4 &= MASK51;
  r1 += r0 >> 51, r0 &= MASK51;
  return Fe{{(std::uint64_t)r0, (std::uint64_t)r1, (std::uint64_t)r2, (std::uint64_t)r3, (std::uint64_t)r4}};
}

Fe square(const Fe& a) { return mul(a, a); }

// a^e for an exponent given as 32 little-endian bytes.
Fe power(const Fe& a, const Bytes32& e) {
  // Squares, then multiplies on a set bit, from the top: for exponent 5 (101) r goes a, a^2, a^4 *
  // a.
  Fe r = fe_small(1);
  for (int bit = 255; bit >= 0; --bit) {
    r = square(r);
    if ((e[bit / 8] >> (bit % 8)) & 1) r = mul(r, a);
  }
  return r;
}

// The unique representative below p, as 32 little-endian bytes.
Bytes32 to_bytes(const Fe& a) {
  Fe t = a;
  while ((t.v[0] | t.v[1] | t.v[2] | t.v[3] | t.v[4]) >> 51) carry(t);
  // Now t < 2^255; subtract p once when t >= p, which is when t + 19 reaches 2^255.
  std::uint64_t q = (t.v[0] + 19) >> 51;
  // Only the carry of t + 19 is followed, so q ends as 1 exactly when t >= p. For t = p the limbs
  // then add up to 2^255, and dropping that bit leaves 0.
  q = (t.v[1] + q) >> 51;
  q = (t.v[2] + q) >> 51;
  q = (t.v[3] + q) >> 51;
  q = (t.v[4] + q) >> 51;
  t.v[0] += 19 * q;
  std::uint64_t c;
  c = t.v[0] >> 51, t.v[0] &= MASK51, t.v[1] += c;
  c = t.v[1] >> 51, t.v[1] &= MASK51, t.v[2] += c;
  c = t.v[2] >> 51, t.v[2] &= MASK51, t.v[3] += c;
  c = t.v[3] >> 51, t.v[3] &= MASK51, t.v[4] += c;
  t.v[4] &= MASK51;  // drops the 2^255 that stood for p + 19
  // Repacks 51-bit limbs into 64-bit words: the first takes all of v[0] and 13 bits of v[1], the
  // next the other 38 bits of v[1] and 26 of v[2], and so on.
  const std::uint64_t w[4] = {t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38), (t.v[2] >> 26) | (t.v[3] << 25),
                              (t.v[3] >> 39) | (t.v[4] << 12)};
  Bytes32 out;
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return out;
}

// The low 255 bits of 32 little-endian bytes (the top bit is ignored).
Fe from_bytes(const std::uint8_t* b) {
  std::uint64_t w[4] = {0, 0, 0, 0};
  for (int i = 0; i < 32; ++i) w[i / 8] |= std::uint64_t{b[i]} << (8 * (i % 8));
  return Fe{{w[0] & MASK51, ((w[0] >> 51) | (w[1] << 13)) & MASK51, ((w[1] >> 38) | (w[2] << 26)) & MASK51,
             ((w[2] >> 25) | (w[3] << 39)) & MASK51, (w[3] >> 12) & MASK51}};
}

bool fe_equal(const Fe& a, const Fe& b) { return to_bytes(a) == to_bytes(b); }
bool fe_is_zero(const Fe& a) { return to_bytes(a) == Bytes32{}; }

Bytes32 hex32(const char* hex) {
  Bytes32 out{};
  for (int i = 0; i < 32; ++i) {
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
  }
  return out;
}

// Exponents and the group order as little-endian bytes.
const Bytes32 P_MINUS_2 = hex32("ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
const Bytes32 P_PLUS_3_OVER_8 = hex32("feffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f");
const Bytes32 P_MINUS_1_OVER_4 = hex32("fbffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff1f");
const Bytes32 ORDER_L = hex32("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// Fermat's little theorem gives a^(p-2) = 1/a; zero yields zero and raises no error.
Fe invert(const Fe& a) { return power(a, P_MINUS_2); }

// ---- Points in extended coordinates (X, Y, Z, T): x = X/Z, y = Y/Z, xy = T/Z. ----

struct Point {
  Fe X, Y, Z, T;
};

struct Curve {
  Fe d, d2, sqrt_m1;
  Point base;
};

const Curve& curve();

Point identity() { return Point{fe_small(0), fe_small(1), fe_small(1), fe_small(0)}; }

// The formula also holds when p equals q or either is the identity, so doubling needs no case of
// its own; scalar_mul and test_point rely on this. It needs no inversion, but T must equal XY/Z in
// both inputs.
Point point_add(const Point& p, const Point& q) {
  const Fe a = mul(sub(p.Y, p.X), sub(q.Y, q.X));
  const Fe b = mul(add(p.Y, p.X), add(q.Y, q.X));
  const Fe c = mul(mul(p.T, curve().d2), q.T);
  const Fe d = mul(add(p.Z, p.Z), q.Z);
  const Fe e = sub(b, a), f = sub(d, c), g = add(d, c), h = add(b, a);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

// Double and add from the lowest bit of a scalar given as 32 little-endian bytes.
Point scalar_mul(const Bytes32& scalar, Point p) {
  // p holds 2^bit times the input, so scalar 6 (110) adds 2P and 4P. The scalar is not reduced
  // modulo L, because test_point passes L itself and needs the true multiple.
  Point q = identity();
  for (int bit = 0; bit < 256; ++bit) {
    if ((scalar[bit / 8] >> (bit % 8)) & 1) q = point_add(q, p);
    p = point_add(p, p);
  }
  return q;
}

// Cross-multiplying compares X/Z and Y/Z without an inversion.
bool point_equal(const Point& p, const Point& q) {
  return fe_equal(mul(p.X, q.Z), mul(q.X, p.Z)) && fe_equal(mul(p.Y, q.Z), mul(q.Y, p.Z));
}

bool is_identity(const Point& p) { return point_equal(p, identity()); }

enum class Decoded { ok, not_canonical, not_on_curve };

// Takes k as a parameter because curve() calls this while building its static; calling curve()
// from here would re-enter that initialisation. out is written only on success.
Decoded decode(const std::uint8_t* b, Point& out, const Curve& k) {
  const int sign = b[31] >> 7;
  // y at or above p: the top byte 7f, bytes 30..1 all ff, and the low byte from ed.
  bool all_ff = (b[31] & 0x7f) == 0x7f && b[0] >= 0xed;
  for (int i = 1; i < 31 && all_ff; ++i) all_ff = b[i] == 0xff;
  // Otherwise a point could have two spellings: y = 1 could also be written as p + 1, with low
  // byte ee.
  if (all_ff) return Decoded::not_canonical;
  const Fe y = from_bytes(b);
  const Fe yy = square(y);
  // The curve equation -x^2 + y^2 = 1 + d x^2 y^2 solved for x^2.
  const Fe u = mul(sub(yy, fe_small(1)), invert(add(mul(k.d, yy), fe_small(1))));
  Fe x = fe_small(0);
  if (fe_is_zero(u)) {
    // x = 0 is its own negative, so a set sign bit would be a second spelling.
    if (sign) return Decoded::not_canonical;
  } else {
    x = power(u, P_PLUS_3_OVER_8);
    // When u is a square, the power above gives a root of u or of -u; multiplying by the root of
    // -1 mends the second case. If neither fits, u has no root.
    if (!fe_equal(square(x), u)) x = mul(x, k.sqrt_m1);
    if (!fe_equal(square(x), u)) return Decoded::not_on_curve;
    // p is odd, so x and p - x differ in parity and the sign bit picks one.
    if ((to_bytes(x)[0] & 1) != sign) x = sub(fe_small(0), x);
  }
  out = Point{x, y, fe_small(1), mul(x, y)};
  return Decoded::ok;
}

const Curve& curve() {
  static const Curve k = [] {
    Curve c;
    c.d = mul(sub(fe_small(0), fe_small(121665)), invert(fe_small(121666)));
    c.d2 = add(c.d, c.d);
    // 2 is not a square modulo p, so this power squares to -1.
    c.sqrt_m1 = power(fe_small(2), P_MINUS_1_OVER_4);
    // The base point: y = 4/5 and the even x.
    const Bytes32 y = to_bytes(mul(fe_small(4), invert(fe_small(5))));
    c.base = identity();
    decode(y.data(), c.base, c);
    return c;
  }();
  return k;
}

// ---- The weak-point test, with a small cache of recent answers. ----

struct Tested {
  bool usable = false;
  Point point{};
  std::string reason;
};

// Counts runs of test_point, so an answer from the cache leaves it unchanged.
std::atomic<std::uint64_t> tested_count{0};

Tested test_point(const Bytes32& bytes) {
  tested_count.fetch_add(1, std::memory_order_relaxed);
  Tested t;
  const Decoded d = decode(bytes.data(), t.point, curve());
  if (d == Decoded::not_canonical) {
    t.reason = "it is not the canonical spelling of a point on the curve";
  } else if (d == Decoded::not_on_curve) {
    t.reason = "it is not a point on the curve";
  } else {
    // Three doublings give 8P, which is the identity for a point whose order divides 8. This test
    // is needed beside the one with L because the identity itself would pass that one.
    Point eight = t.point;
    for (int i = 0; i < 3; ++i) eight = point_add(eight, eight);
    if (is_identity(eight)) {
      t.reason = "it is a point of small order, under which a signature can verify for any message";
    } else if (!is_identity(scalar_mul(ORDER_L, t.point))) {
      t.reason = "it has a part of small order, so it is not in the group of the base point";
    } else {
      t.usable = true;
    }
  }
  return t;
}

struct BytesHash {
  std::size_t operator()(const Bytes32& b) const {
    std::size_t h;
    std::memcpy(&h, b.data(), sizeof h);
    return h;
  }
};

// Keeps the most recently used answers, refusals included, with the newest at the front of order_.
// index_ holds list iterators, which stay valid when splice moves a node. mutex_ guards both.
class PointCache {
 public:
  static constexpr std::size_t CAPACITY = 256;

  Tested get(const Bytes32& bytes) {
    {
      std::lock_guard lock(mutex_);
      const auto it = index_.find(bytes);
      if (it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
      }
    }
    Tested t = test_point(bytes);  // computed outside the lock; a race only repeats the work
    std::lock_guard lock(mutex_);
    // Another thread may have stored the same bytes meanwhile. A second node would leave index_
    // out of step: evicting the older one would erase the entry of the newer.
    if (index_.find(bytes) == index_.end()) {
      order_.emplace_front(bytes, t);
      index_[bytes] = order_.begin();
      if (order_.size() > CAPACITY) {
        // The index entry goes first because its key is read from the node about to be dropped.
        index_.erase(order_.back().first);
        order_.pop_back();
      }
    }
    return t;
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<Bytes32, Tested>> order_;
  std::unordered_map<Bytes32, std::list<std::pair<Bytes32, Tested>>::iterator, BytesHash> index_;
};

Tested tested(std::string_view bytes32) {
  static PointCache cache;
  Bytes32 b;
  std::memcpy(b.data(), bytes32.data(), 32);
  return cache.get(b);
}

// ---- Scalars modulo the group order L. ----

bool below_order(const std::uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != ORDER_L[i]) return s[i] < ORDER_L[i];
  }
  // s equal to L is refused as well; s and s + L give the same point, so one signature could
  // otherwise take two forms.
  return false;
}

// A little-endian number of any length reduced modulo L, bit by bit from the top.
Bytes32 reduce_mod_order(const std::uint8_t* data, std::size_t size) {
  std::uint64_t l[4], r[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    l[i] = 0;
    for (int j = 0; j < 8; ++j) l[i] |= std::uint64_t{ORDER_L[8 * i + j]} << (8 * j);
  }
  for (std::size_t bit = size * 8; bit-- > 0;) {
    // r = 2r + bit; r < L < 2^253 keeps this within 256 bits.
    for (int i = 3; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 63);
    r[0] = (r[0] << 1) | ((data[bit / 8] >> (bit % 8)) & 1);
    // Starts true so that r equal to L is subtracted to 0. As 2r + bit is below 2L, one
    // subtraction is enough. With 5 in place of L, 13 (1101) runs 1, 3, 6 to 1, 3.
    bool ge = true;
    for (int i = 3; i >= 0; --i) {
      if (r[i] != l[i]) {
        ge = r[i] > l[i];
        break;
      }
    }
    if (ge) {
      std::uint64_t borrow = 0;
      for (int i = 0; i < 4; ++i) {
        // A negative difference wraps and fills the high half, which is how the borrow is seen.
        const u128 diff = (u128)r[i] - l[i] - borrow;
        r[i] = (std::uint64_t)diff;
        borrow = (diff >> 64) ? 1 : 0;
      }
    }
  }
  Bytes32 out;
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(r[i / 8] >> (8 * (i % 8)));
  return out;
}

}  // namespace

bool verify(std::string_view public_key, std::string_view message, std::string_view signature) noexcept {
  try {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    const Tested a = tested(public_key);
    if (!a.usable) return false;
    const std::string_view r_bytes = signature.substr(0, 32);
    const Tested r = tested(r_bytes);
    if (!r.usable) return false;
    const auto* s_bytes = reinterpret_cast<const std::uint8_t*>(signature.data() + 32);
    if (!below_order(s_bytes)) return false;
    const Digest512 h = sha512_of({r_bytes, public_key, message});
    const Bytes32 k = reduce_mod_order(h.data(), h.size());
    Bytes32 s;
    std::memcpy(s.data(), s_bytes, 32);
    // Checks sB = R + kA. Both points were shown to lie in the prime-order group, so no factor of
    // 8 is needed on either side.
    return point_equal(scalar_mul(s, curve().base), point_add(r.point, scalar_mul(k, a.point)));
  } catch (...) {
    return false;
  }
}

std::optional<std::string> weak_key(std::string_view public_key) {
  if (public_key.size() != 32) return "a public key is 32 bytes";
  Tested t = tested(public_key);
  if (t.usable) return std::nullopt;
  // Moves from a local copy, so the cached reason stays whole.
  return std::move(t.reason);
}

namespace detail {
std::uint64_t points_tested() { return tested_count.load(); }
}  // namespace detail

}  // namespace seal::ed25519
