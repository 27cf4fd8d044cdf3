#include "seal/platform/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace seal {

std::string secure_random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    // No flags: the call waits only until the system's pool was first seeded, never after.
    const ssize_t n = ::getrandom(out.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "the system's random source gave no bytes");
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace seal
