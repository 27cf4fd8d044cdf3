/*
 * Turns bytes into unpadded base64url text and back, six bits to a character. The encoder packs
 * three bytes into a 24-bit number and cuts it into four characters, with a shorter tail for one
 * or two bytes left over. The decoder reverses this packing, but checks the characters and the
 * length first, so its arithmetic never meets a -1 from sextet, and it refuses a tail the encoder
 * would not have written.
 */
#include "witness/lib/core/base64url.h"

#include "witness/lib/core/refused.h"

namespace witness {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of kAlphabet, so the two must change together; -1 marks a character outside it.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string b64u_encode(ByteView data) {
  std::string out;
  // The exact unpadded length: 1 byte gives 6 / 3 = 2 characters, 2 give 10 / 3 = 3, 3 give 14 / 3
  // = 4.
  out.reserve((data.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest == 1) {
    unsigned v = unsigned(data[i]) << 16;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
  } else if (rest == 2) {
    unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
  }
  return out;
}

Bytes b64u_decode(std::string_view text) {
  for (char c : text) {
    if (sextet(c) < 0) throw Refused("holds a character outside the base64url alphabet");
  }
  // One character left over holds six bits, too few for a byte.
  if (text.size() % 4 == 1) throw Refused("has an impossible length");
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    unsigned v = unsigned(sextet(text[i])) << 18 | unsigned(sextet(text[i + 1])) << 12 |
                 unsigned(sextet(text[i + 2])) << 6 | unsigned(sextet(text[i + 3]));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  std::size_t rest = text.size() - i;
  if (rest == 0) return out;
  // "QQ" gives 0x410000, the byte 0x41 with no spare bits set; "QR" gives 0x411000, whose 0x1000
  // is spare, so it is refused.
  unsigned v = unsigned(sextet(text[i])) << 18 | unsigned(sextet(text[i + 1])) << 12;
  if (rest == 3) v |= unsigned(sextet(text[i + 2])) << 6;
  // Two characters carry one byte and four spare bits; three carry two bytes and two
  // spare bits. Spare bits that are set would give a second spelling of the same bytes.
  unsigned spare = rest == 2 ? (v & 0xffff) : (v & 0xff);
  if (spare != 0) throw Refused("is not the canonical spelling, unused bits are set");
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  if (rest == 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
  return out;
}

}  // namespace witness
