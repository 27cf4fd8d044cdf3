#pragma once
// One whole message on the key service's socket: a 4-byte big-endian signed length, then that
// many bytes. Pure, so the framing is tested with byte vectors on every system.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::keys {

inline constexpr std::size_t HEADER_BYTES = 4;
inline constexpr std::size_t REQUEST_MAX = 4096;
inline constexpr std::size_t REPLY_MAX = 1048576;

// The message with its length in front; a message of 2^31 bytes or more has no frame
// (std::logic_error).
std::string framed(std::string_view message);

// The length a header gives, when it is from 0 to limit; none for a negative length or one
// above the limit.
std::optional<std::size_t> frame_length(const std::array<unsigned char, HEADER_BYTES>& header, std::size_t limit);

}  // namespace desktop::keys
