#pragma once
// CRC-32, the standard one of zlib and PNG.
#include <cstdint>
#include <string_view>

namespace desktop {

std::uint32_t crc32(std::string_view bytes);

}  // namespace desktop
