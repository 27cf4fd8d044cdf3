#pragma once
// A file read line by line, in order, from its current place: a piece of the file and one line
// of at most a given length are all it holds, so a file of one endless line costs one pass and
// bounded memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace seal {

class LineReader {
 public:
  // Lines of fd (read, never closed, from where it stands) of at most max bytes each.
  LineReader(int fd, std::size_t max);

  struct Line {
    std::string_view bytes;  // without its LF; only the first max bytes of a line too long
    bool ends_in_lf = false;
    bool too_long = false;   // longer than max: the rest of it was read and dropped
    std::int64_t start = 0;  // where it starts in the file, counted from the reader's first byte
    std::int64_t end = 0;    // just past it, its LF included
  };

  // The next line; none at the end of the file. A read that fails throws std::system_error.
  std::optional<Line> next();

 private:
  int fd_;
  std::size_t max_;
  std::string piece_;
  std::size_t at_ = 0, filled_ = 0;
  bool ended_ = false;
  std::string line_;
  std::int64_t position_ = 0;  // of the next byte not yet taken
};

}  // namespace seal
