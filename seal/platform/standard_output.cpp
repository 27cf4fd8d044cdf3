#include "seal/platform/standard_output.h"

#include <unistd.h>

#include <cerrno>

namespace seal {
namespace {

// Enough to make one write of most commands' whole output, and of a long one in few writes.
constexpr std::size_t kHeldAtMost = 65536;

}  // namespace

void DescriptorText::write(std::string_view bytes) {
  if (terminal_ < 0) terminal_ = ::isatty(fd_) == 1 ? 1 : 0;
  if (held_.size() + bytes.size() > kHeldAtMost) {
    flush();
    if (bytes.size() > kHeldAtMost) {
      write_through(bytes);
      return;
    }
  }
  held_.append(bytes);
  if (terminal_ == 1 && bytes.find('\n') != std::string_view::npos) flush();
}

void DescriptorText::flush() {
  if (held_.empty()) return;
  write_through(held_);
  held_.clear();
}

void DescriptorText::write_through(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace seal
