#pragma once
// How much to read at a time from a file read on to its end: what is left of it by its size
// when the reading began (with a byte more, so the read that finds the end is small too), at
// least a page and at most a mebibyte. The buffer a piece is read into is cleared as it grows,
// and each of its pages is first touched there: a mebibyte taken to read a ledger's last few
// rows cost more than the reading. A file that grows while it is read is read on, in pieces
// that double while they come back full.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace seal {

class PieceSize {
 public:
  static constexpr std::size_t MOST = 1 << 20;
  static constexpr std::size_t LEAST = 4096;

  // The file open at fd; its size is taken now (none when it cannot be: then every piece is
  // the largest).
  explicit PieceSize(int fd);
  // The bytes to ask for next, reading from file offset at.
  std::size_t next(std::int64_t at) const;
  // What the read asked for and what it gave.
  void got(std::size_t asked, std::size_t bytes);

 private:
  std::optional<std::int64_t> size_;
  std::size_t past_end_ = LEAST;  // the piece read past the size taken at the start
};

}  // namespace seal
