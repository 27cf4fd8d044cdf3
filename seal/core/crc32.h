#pragma once
// CRC-32 as zip archives carry it (the reflected polynomial 0xEDB88320, starting from and
// finished with all ones), over bytes given in one piece or several.
#include <cstdint>
#include <string_view>

namespace seal {

class Crc32 {
 public:
  Crc32& update(std::string_view bytes);
  std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

inline std::uint32_t crc32_of(std::string_view bytes) { return Crc32().update(bytes).value(); }

}  // namespace seal
