/*
 * Gives a ledger's lines to a callback in file order, reading forward and joining a line that
 * straddles two pieces. The overload without the ended flag wraps the other, which does the
 * reading. A new piece first finishes a line already found too long, then joins the carry buffer,
 * from which ended lines are given.
 */
#include "seal/ledger/ledger_lines.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/ledger/long_line.h"
#include "seal/ledger/piece_size.h"
#include "seal/platform/file_io.h"

namespace seal {

void for_each_line(const std::filesystem::path& file, const std::function<bool(std::int64_t, std::string_view)>& each) {
  for_each_line(file, [&](std::int64_t index, std::string_view line, bool) { return each(index, line); });
}

void for_each_line(const std::filesystem::path& file,
                   const std::function<bool(std::int64_t, std::string_view, bool)>& each) {
  UniqueFd fd = open_ledger_to_read(file);
  if (!fd) return;
  std::string buffer;  // the unfinished line carried from the piece before, then the piece
  std::int64_t index = 0;
  PieceSize size(fd.get());
  std::int64_t at = 0;
  std::string piece;
  // A line longer than any row is passed over to its LF and never held whole: its start and
  // where its text ends stand for it.
  std::optional<LongLineStart> long_line;
  while (true) {
    const std::size_t want = size.next(at);
    if (piece.size() < want) piece.resize(want);
    const IoResult got = read_some(fd.get(), piece.data(), want);
    if (got.error != 0) throw std::system_error(got.error, std::generic_category(), "cannot read " + file.string());
    if (got.bytes == 0) break;
    size.got(want, got.bytes);
    at += static_cast<std::int64_t>(got.bytes);
    std::string_view fresh(piece.data(), got.bytes);
    if (long_line) {
      const std::size_t lf = fresh.find('\n');
      long_line->take(fresh.substr(0, lf));
      if (lf == std::string_view::npos) continue;
      if (!each(index++, long_line->stand_in(), true)) return;
      long_line.reset();
      fresh.remove_prefix(lf + 1);
    }
    buffer.append(fresh);
    std::size_t from = 0;
    while (true) {
      std::size_t lf = buffer.find('\n', from);
      if (lf == std::string::npos) break;
      // The view points into buffer, so it holds only during the call: the erase below moves the
      // bytes.
      if (!each(index++, std::string_view(buffer).substr(from, lf - from), true)) return;
      from = lf + 1;
    }
    buffer.erase(0, from);
    // What is left here has no LF. Clearing buffer sends the next piece to take() instead of
    // growing the carry.
    if (buffer.size() > LONG_LINE_KEPT) {
      long_line.emplace(buffer);
      buffer.clear();
    }
  }
  // At most one of the two holds bytes here. A file that ends in LF leaves both empty, so no extra
  // empty line is given.
  if (long_line)
    each(index, long_line->stand_in(), false);
  else if (!buffer.empty())
    each(index, buffer, false);
}

}  // namespace seal
