#pragma once
// Counts as the sealing sentences write them: "1 row", "0 rows", "2 rows"; "1 byte", "6 bytes".
#include <cstdint>
#include <string>

namespace desktop {

std::string rows_text(std::int64_t count);
std::string bytes_text(std::int64_t count);

}  // namespace desktop
