#pragma once
// Unpredictable text from the system's secure random source: temporary names, namespaces,
// write ids.
#include <cstddef>
#include <string>

namespace desktop {

// digits lower-case hexadecimal digits. A source that will not give them is a desktop::Error
// of the system kind.
std::string random_hex(std::size_t digits);

}  // namespace desktop
