/*
 * Sizes each read from what is left of the file, and past its starting size by a piece that got
 * doubles.
 */
#include "seal/ledger/piece_size.h"

#include <algorithm>

#include "seal/platform/file_io.h"

namespace seal {

PieceSize::PieceSize(int fd) {
  std::int64_t size = 0;
  if (size_of_open_file(fd, size) == 0) size_ = size;
}

std::size_t PieceSize::next(std::int64_t at) const {
  if (!size_) return MOST;
  const std::int64_t left = *size_ - at;
  if (left <= 0) return past_end_;
  // With 4096 bytes left this asks for 8192, so the last read comes back short.
  const auto pages = (static_cast<std::uint64_t>(left) + LEAST) / LEAST * LEAST;  // left + 1, in whole pages
  return static_cast<std::size_t>(std::min<std::uint64_t>(pages, MOST));
}

void PieceSize::got(std::size_t asked, std::size_t bytes) {
  if (bytes == asked) past_end_ = std::min(past_end_ * 2, MOST);
}

}  // namespace seal
