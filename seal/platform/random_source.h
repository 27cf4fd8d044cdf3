#pragma once
// The operating system's cryptographically secure random source, the one place the library
// draws unpredictable bytes from (the gate's nonces).
#include <cstddef>
#include <string>

namespace seal {

// count bytes from the system's secure source; std::system_error when it cannot give them.
std::string secure_random_bytes(std::size_t count);

}  // namespace seal
