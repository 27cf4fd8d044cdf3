#pragma once
// Byte strings as the witness library passes them, and lower-case hex.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace witness {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, unchanged (JSON texts and messages travel as std::string).
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Lower-case hex of the bytes.
std::string to_hex(ByteView data);

// The bytes of lower-case hex text, or nothing when the text holds anything else
// (upper case included) or has an odd length.
std::optional<Bytes> from_lower_hex(std::string_view text);

// The lower-case hex SHA-256 of the bytes.
std::string sha256_hex(ByteView data);

}  // namespace witness
