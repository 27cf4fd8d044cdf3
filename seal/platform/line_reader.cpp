/*
 * Fills a piece of the file, searches it for an LF and gathers the line in a buffer across as many
 * refills as it takes. That buffer is reused, so a line's bytes are good only until the next call.
 * Reading runs ahead of the lines given, so the descriptor's own place is not the reader's
 * position.
 */
#include "seal/platform/line_reader.h"

#include <cstring>
#include <system_error>

#include "seal/platform/file_io.h"

namespace seal {
namespace {
constexpr std::size_t PIECE_BYTES = 65536;
}  // namespace

LineReader::LineReader(int fd, std::size_t max) : fd_(fd), max_(max), piece_(PIECE_BYTES, '\0') {}

std::optional<LineReader::Line> LineReader::next() {
  line_.clear();
  Line out;
  out.start = position_;
  bool any = false;
  while (true) {
    if (at_ == filled_) {
      if (ended_) break;
      const IoResult got = read_some(fd_, piece_.data(), piece_.size());
      if (got.error != 0) throw std::system_error(got.error, std::generic_category(), "cannot read the file");
      if (got.bytes == 0) {
        ended_ = true;
        break;
      }
      at_ = 0;
      filled_ = got.bytes;
    }
    const char* from = piece_.data() + at_;
    const std::size_t left = filled_ - at_;
    const void* lf = std::memchr(from, '\n', left);
    const std::size_t take = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : left;
    // Set even when take is 0: a bare LF gives an empty line, the end of the file none.
    any = true;
    if (!out.too_long) {
      // With max 5, "abcdefgh" keeps "abcde" and is too long; "abcde" fits.
      const std::size_t room = max_ - line_.size();
      if (take > room) {
        line_.append(from, room);
        out.too_long = true;  // kept no further: the rest is passed over up to the LF
      } else {
        line_.append(from, take);
      }
    }
    at_ += take;
    position_ += static_cast<std::int64_t>(take);
    if (lf != nullptr) {
      ++at_;
      ++position_;
      out.ends_in_lf = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  out.bytes = line_;
  out.end = position_;
  return out;
}

}  // namespace seal
