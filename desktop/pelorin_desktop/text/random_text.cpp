/*
 * Turns bytes from the secure random source into hexadecimal text, two digits to a byte.
 */
#include "desktop/pelorin_desktop/text/random_text.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "seal/platform/random_source.h"

namespace desktop {

std::string random_hex(std::size_t digits) {
  std::string bytes;
  try {
    // Rounded up for an odd count: 5 digits take 3 bytes, and the resize below cuts the sixth
    // digit off.
    bytes = seal::secure_random_bytes((digits + 1) / 2);
  } catch (const std::system_error& e) {
    system_failure(std::string("the system's random source gave nothing: ") + e.what());
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xF]);
  }
  out.resize(digits);
  return out;
}

}  // namespace desktop
