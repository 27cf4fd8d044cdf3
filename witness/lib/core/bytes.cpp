/*
 * Converts bytes to lower-case hex and back, and hashes bytes with OpenSSL's SHA-256, passing the
 * digest through the same hex writer. A failed hash call throws, while hex text that does not
 * parse gives an empty optional.
 */
#include "witness/lib/core/bytes.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace witness {

std::string to_hex(ByteView data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

namespace {
int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::optional<Bytes> from_lower_hex(std::string_view text) {
  // Empty text passes and gives an empty byte string, not nullopt.
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = lower_hex_value(text[i]);
    int lo = lower_hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "a5" gives 10 << 4 | 5, which is 165.
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string sha256_hex(ByteView data) {
  // Sized for OpenSSL's largest digest; len then tells how many bytes were written, 32 for
  // SHA-256, so the hex has 64 digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available from OpenSSL");
  }
  return to_hex(ByteView(digest, len));
}

}  // namespace witness
