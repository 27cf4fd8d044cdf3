#include "seal/ledger/ledger_lines.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/ledger/piece_size.h"
#include "seal/platform/file_io.h"

namespace seal {

void for_each_line(const std::filesystem::path& file, const std::function<bool(std::int64_t, std::string_view)>& each) {
  UniqueFd fd = open_ledger_to_read(file);
  if (!fd) return;
  std::string buffer;  // the unfinished line carried from the piece before, then the piece
  std::int64_t index = 0;
  PieceSize size(fd.get());
  std::int64_t at = 0;
  std::string piece;
  while (true) {
    const std::size_t want = size.next(at);
    if (piece.size() < want) piece.resize(want);
    const IoResult got = read_some(fd.get(), piece.data(), want);
    if (got.error != 0) throw std::system_error(got.error, std::generic_category(), "cannot read " + file.string());
    if (got.bytes == 0) break;
    size.got(want, got.bytes);
    at += static_cast<std::int64_t>(got.bytes);
    buffer.append(piece.data(), got.bytes);
    std::size_t from = 0;
    while (true) {
      std::size_t lf = buffer.find('\n', from);
      if (lf == std::string::npos) break;
      if (!each(index++, std::string_view(buffer).substr(from, lf - from))) return;
      from = lf + 1;
    }
    buffer.erase(0, from);
  }
  if (!buffer.empty()) each(index, buffer);
}

}  // namespace seal
