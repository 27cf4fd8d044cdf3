#include "seal/ledger/ledger_tip.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "seal/core/refused.h"
#include "seal/platform/file_io.h"

namespace seal {
namespace {

constexpr std::size_t BLOCK = 4096;

// The deepest nesting a row kept in the store text form may have and still be read back.
constexpr int MAX_TEXT_FORM_DEPTH = 256;

std::int64_t file_size(int fd) {
  std::int64_t size = 0;
  if (int e = size_of_open_file(fd, size); e != 0)
    throw std::system_error(e, std::generic_category(), "cannot look at the ledger");
  return size;
}

// The file read backwards in BLOCK-sized blocks, each read once and only when a byte in it
// is asked for. Block i covers [size - (i + 1) * BLOCK, size - i * BLOCK), the one at the
// file's start possibly shorter.
class BlocksFromEnd {
 public:
  BlocksFromEnd(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  char at(std::int64_t pos) {
    const std::size_t i = index_of(pos);
    while (blocks_.size() <= i) load(blocks_.size());
    return blocks_[i][static_cast<std::size_t>(pos - start_of(i))];
  }
  // Whether pos is the first byte of its block.
  bool starts_block(std::int64_t pos) const { return pos == start_of(index_of(pos)); }
  // The bytes [from, to), every block of which has been read through at().
  std::string slice(std::int64_t from, std::int64_t to) const {
    std::string out;
    out.reserve(static_cast<std::size_t>(to - from));
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      const std::int64_t bs = start_of(i), be = size_ - static_cast<std::int64_t>(i * BLOCK);
      const std::int64_t a = std::max(bs, from), b = std::min(be, to);
      if (a < b) out.append(blocks_[i], static_cast<std::size_t>(a - bs), static_cast<std::size_t>(b - a));
    }
    return out;
  }

 private:
  std::size_t index_of(std::int64_t pos) const {
    return static_cast<std::size_t>((size_ - 1 - pos) / static_cast<std::int64_t>(BLOCK));
  }
  std::int64_t start_of(std::size_t i) const {
    return std::max<std::int64_t>(0, size_ - static_cast<std::int64_t>((i + 1) * BLOCK));
  }
  void load(std::size_t i) {
    const std::int64_t start = start_of(i), end = size_ - static_cast<std::int64_t>(i * BLOCK);
    blocks_.push_back(read_exactly(fd_, start, static_cast<std::size_t>(end - start)));
  }

  int fd_;
  std::int64_t size_;
  std::vector<std::string> blocks_;  // the last block of the file first
};

}  // namespace

void read_into(int fd, std::int64_t offset, char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const IoResult got = read_some_at(fd, out + done, size - done, offset + static_cast<std::int64_t>(done));
    if (got.error != 0) throw std::system_error(got.error, std::generic_category(), "cannot read the ledger");
    if (got.bytes == 0) throw std::system_error(EIO, std::generic_category(), "the ledger ended while it was read");
    done += got.bytes;
  }
}

std::string read_exactly(int fd, std::int64_t offset, std::size_t size) {
  std::string out(size, '\0');
  read_into(fd, offset, out.data(), size);
  return out;
}

std::optional<RowValue> tip_of(int fd) {
  const std::optional<std::string> line = tip_line_of(fd);
  if (!line) return std::nullopt;
  return tip_value(*line);
}

RowValue tip_value(std::string_view line) {
  std::optional<RowValue> row = read_row_at_any_depth(line);
  if (!row) throw Refused("the ledger tip is not a valid row, run verify");
  return std::move(*row);
}

Row tip_row(std::string_view line) {
  Row row = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!row.is_object()) throw Refused("the ledger tip is not a valid row, run verify");
  return row;
}

std::optional<RowValue> read_row_at_any_depth(std::string_view line) {
  // A row in the fixed form, or one the reader of whole ledgers reads, is read as it reads it.
  RowValue row = RowValue::read(line);
  if (!row.placeholder()) return row;
  // That reader refused it: not a JSON object, or nested deeper than it follows.
  const Json found = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!found.is_object()) return std::nullopt;
  if (!nested_deeper_than(line, MAX_TEXT_FORM_DEPTH)) return RowValue::of(found);
  Json shallow = Json::object();
  for (auto it = found.begin(); it != found.end(); ++it) {
    const Json& value = it.value();
    if (value.is_array())
      shallow[it.key()] = value.empty() ? Json::array() : Json::array({nullptr});
    else if (value.is_object())
      shallow[it.key()] = value.empty() ? Json::object() : Json::object({{"", nullptr}});
    else
      shallow[it.key()] = value;
  }
  return RowValue::of(shallow);
}

std::optional<std::string> tip_line_of(int fd) {
  const std::int64_t size = file_size(fd);
  if (size == 0) return std::nullopt;
  BlocksFromEnd blocks(fd, size);

  // Pass over the CR and LF bytes at the end. A whole block of nothing but line endings
  // that starts more than MAX_ROW_BYTES before the end is not an end the store wrote.
  std::int64_t pos = size - 1;
  while (pos >= 0) {
    char c = blocks.at(pos);
    if (c != '\n' && c != '\r') break;
    if (blocks.starts_block(pos) && size - pos > static_cast<std::int64_t>(MAX_ROW_BYTES))
      throw Refused(
          "the ledger ends in more than 1048576 bytes of empty lines, so its end is not one the store wrote, run "
          "verify");
    --pos;
  }
  if (pos < 0) throw Refused("the ledger tip is not a valid row, run verify");
  const std::int64_t line_end = pos + 1;
  std::int64_t line_start = pos;
  while (line_start > 0 && blocks.at(line_start - 1) != '\n') {
    --line_start;
    if (line_end - line_start > static_cast<std::int64_t>(MAX_ROW_BYTES))
      throw Refused(
          "the ledger's last line is longer than 1048576 bytes, so it is not a row the store wrote, run verify");
  }
  return blocks.slice(line_start, line_end);
}

std::optional<LastLine> last_line_of(int fd) {
  const std::int64_t size = file_size(fd);
  if (size == 0) return std::nullopt;
  BlocksFromEnd blocks(fd, size);
  // The file's final byte belongs to the last line whatever it is, so the look for a line
  // break starts before it; reading stops once more than a row and its CR LF are behind.
  constexpr std::int64_t MOST_READ_BACK = static_cast<std::int64_t>(MAX_ROW_BYTES) + 2;
  std::int64_t start = size - 1;
  blocks.at(start);
  while (start > 0 && blocks.at(start - 1) != '\n') {
    if (size - start >= MOST_READ_BACK) return LastLine{"", true};
    --start;
  }
  std::string line = blocks.slice(start, size);
  if (line.ends_with('\n')) {
    line.pop_back();
    if (line.ends_with('\r')) line.pop_back();
  }
  if (line.size() > MAX_ROW_BYTES) return LastLine{"", true};
  return LastLine{std::move(line), false};
}

std::int64_t next_seq(int fd, const std::optional<RowValue>& tip) {
  if (!tip) return 0;
  // A whole number the row's reader took is at most 64 bits, so one 0 or more fits in 64
  // unsigned bits; past the signed range it wraps, as a row the store wrote never is.
  if (const FieldView& seq = (*tip)[Field::seq]; seq.whole() && seq.raw()[0] != '-') {
    std::uint64_t n = 0;
    for (char c : seq.raw()) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return static_cast<std::int64_t>(n + 1);
  }
  // An older ledger: count its lines once.
  return count_lines(fd);
}

std::int64_t count_lines(int fd) {
  const std::int64_t size = file_size(fd);
  constexpr std::int64_t PIECE = 1 << 20;
  std::string piece(static_cast<std::size_t>(std::min<std::int64_t>(size, PIECE)), '\0');
  std::int64_t lines = 0;
  char last = '\n';
  for (std::int64_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, PIECE));
    read_into(fd, at, piece.data(), n);
    lines += std::count(piece.data(), piece.data() + n, '\n');
    last = piece[n - 1];
    at += static_cast<std::int64_t>(n);
  }
  return lines + (last != '\n' ? 1 : 0);
}

}  // namespace seal
