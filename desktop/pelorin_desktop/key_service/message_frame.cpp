/*
 * Puts a message's length in front of it as four bytes, highest first, and reads such a length
 * back against a limit.
 */
#include "desktop/pelorin_desktop/key_service/message_frame.h"

#include <cstdint>
#include <stdexcept>

namespace desktop::keys {

std::string framed(std::string_view message) {
  if (message.size() > 0x7fffffffu) throw std::logic_error("a message of 2^31 bytes or more has no frame");
  const auto size = static_cast<std::uint32_t>(message.size());
  std::string bytes;
  bytes.reserve(HEADER_BYTES + message.size());
  // A message of 300 bytes, 0x12c, starts with the bytes 00 00 01 2c.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((size >> shift) & 0xff));
  bytes.append(message);
  return bytes;
}

std::optional<std::size_t> frame_length(const std::array<unsigned char, HEADER_BYTES>& header, std::size_t limit) {
  // The top bit is the sign, so it is tested before the bytes are joined into an unsigned size.
  if ((header[0] & 0x80) != 0) return std::nullopt;  // negative
  std::size_t size = 0;
  for (const unsigned char byte : header) size = (size << 8) | byte;
  if (size > limit) return std::nullopt;
  return size;
}

}  // namespace desktop::keys
