#include "seal/platform/standard_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace seal {

int hold_standard_input_place() {
  if (::fcntl(0, F_GETFD) >= 0 || errno != EBADF) return 0;
  const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The lowest free descriptor is 0 itself; anything else is not wanted.
  if (placeholder > 0) ::close(placeholder);
  return EBADF;
}

StandardInputBuffer::StandardInputBuffer() : closed_error_(hold_standard_input_place()) {}

StandardInputBuffer::int_type StandardInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (closed_error_ != 0) throw std::system_error(closed_error_, std::generic_category(), "standard input");
  ssize_t n;
  for (;;) {
    n = ::read(0, buffer_.data(), buffer_.size());
    if (n >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    // A standard input left without waiting by whoever started the program: wait for it
    // here, as a reader of standard input is meant to.
    pollfd ready{0, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) break;
  }
  if (n < 0) throw std::system_error(errno, std::generic_category(), "standard input");
  if (n == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace seal
