/*
 * Turns raw Ed25519 public keys into did:key text and back, on top of a base58 codec that treats
 * bytes as one big number. did_from_public puts the two type bytes before the key and encodes the
 * result; public_from_did undoes this and then encodes the key again to compare. The codec works
 * on input of any length in quadratic time, so public_from_did limits the length before it
 * decodes.
 */
#include "witness/lib/keys/did_key.h"

#include <algorithm>

#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"

namespace witness {

namespace {

// The base58 part of a did:key for a 32-byte key is 47 characters; anything much longer
// is refused before the quadratic decode runs on it.
constexpr std::size_t MAX_B58 = 64;

int b58_value(char c) {
  std::size_t at = ALPHABET.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string b58encode(ByteView data) {
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first.
  std::vector<std::uint8_t> digits;
  // One byte needs about 1.37 base58 digits, so 1.38 rounded down plus one is enough room: 34
  // bytes reserve 47 digits.
  digits.reserve((data.size() - zeros) * 138 / 100 + 1);
  for (std::size_t i = zeros; i < data.size(); ++i) {
    unsigned carry = data[i];
    for (auto& d : digits) {
      // Multiplies the number so far by 256 and adds the new byte. A first byte of 255 leaves the
      // digits 23 and 4, written "5Q".
      carry += unsigned(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(ALPHABET[*it]);
  return out;
}

Bytes b58decode(std::string_view text) {
  // Checking the whole text first means that the unsigned cast below cannot meet -1.
  for (char c : text) {
    if (b58_value(c) < 0) throw Refused("holds a character outside the base58 alphabet");
  }
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // Bytes of the number, least significant first.
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = ones; i < text.size(); ++i) {
    unsigned carry = static_cast<unsigned>(b58_value(text[i]));
    for (auto& b : bytes) {
      carry += unsigned(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  Bytes out(ones, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

std::string did_from_public(ByteView public_key) {
  if (public_key.size() != PUBLIC_KEY_LEN) throw Refused("public key must be exactly 32 bytes");
  Bytes tagged(ED25519_PREFIX.begin(), ED25519_PREFIX.end());
  tagged.insert(tagged.end(), public_key.begin(), public_key.end());
  return std::string(DID_PREFIX) + b58encode(tagged);
}

Bytes public_from_did(std::string_view did) {
  if (!did.starts_with(DID_PREFIX)) throw Refused("does not start with \"did:key:z\"");
  std::string_view rest = did.substr(DID_PREFIX.size());
  if (rest.empty()) throw Refused("has no key after the prefix");
  if (rest.size() > MAX_B58) throw Refused("is too long for a 32 byte key");
  Bytes decoded = b58decode(rest);
  // The size test must come first, because std::equal reads two bytes from decoded.
  if (decoded.size() < 2 || !std::equal(ED25519_PREFIX.begin(), ED25519_PREFIX.end(), decoded.begin())) {
    throw Refused("does not carry the 32 byte signing key prefix 0xed 0x01");
  }
  if (decoded.size() != ED25519_PREFIX.size() + PUBLIC_KEY_LEN) throw Refused("does not hold exactly 32 key bytes");
  Bytes key(decoded.begin() + 2, decoded.end());
  if (did_from_public(key) != did) throw Refused("is not the canonical base58 spelling");
  return key;
}

}  // namespace witness
