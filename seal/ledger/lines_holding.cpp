/*
 * Finds ledger lines by a text they hold or by their index. for_each_run_of_lines reads the file
 * in pieces and passes on runs of whole lines; the searches over a file walk those runs and keep
 * the line index by counting line feeds. A cut-off last line is in no run: it comes back as the
 * return value, and the caller deals with it afterwards. The overloads for a LedgerCopy answer
 * from the lines it holds, or turn to the file for a needle it does not know.
 */
#include "seal/ledger/lines_holding.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/ledger/long_line.h"
#include "seal/ledger/piece_size.h"
#include "seal/platform/file_io.h"

namespace seal {
namespace {

// The line feeds in bytes.
std::int64_t line_feeds(std::string_view bytes) {
  std::int64_t n = 0;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (lf == nullptr) break;
    ++n;
    at = static_cast<const char*>(lf) + 1;
  }
  return n;
}

// Where needle first occurs in text at or after from, or npos.
class Finder {
 public:
  // Both members point into the caller's needle, so its bytes must outlive the Finder. A search
  // must start at or before the end of the text, or the length left would wrap.
  explicit Finder(std::string_view needle) : needle_(needle), search_(needle.begin(), needle.end()) {}
  std::size_t operator()(std::string_view text, std::size_t from) const {
#if defined(__GLIBC__)
    // The C library's search skips through plain text several times faster.
    const void* at = ::memmem(text.data() + from, text.size() - from, needle_.data(), needle_.size());
    // Counted from the start of text, not from where the search began: "abc" in "abcabc" from 1
    // gives 3.
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
#else
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), search_);
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
#endif
  }

 private:
  std::string_view needle_;
  std::boyer_moore_horspool_searcher<std::string_view::const_iterator> search_;
};

}  // namespace

// Gives nothing back when the callback stops the reading, otherwise the cut-off last line, with
// empty text if there is none. That text views buffer, which is why the caller owns the buffer and
// must leave it alone while using the result.
std::optional<CutOffLine> for_each_run_of_lines(int fd, const std::filesystem::path& file, std::string& buffer,
                                                const std::function<bool(const LinesRun& run)>& each,
                                                std::int64_t from) {
  std::size_t kept = 0;        // the unfinished line carried from the piece before, at the start
  std::int64_t offset = from;  // the file offset of the buffer's first byte
  PieceSize piece(fd);
  const auto read = [&](char* into, std::size_t want, std::int64_t at) {
    const IoResult got = read_some_at(fd, into, want, at);
    if (got.error != 0) throw std::system_error(got.error, std::generic_category(), "cannot read " + file.string());
    return got.bytes;
  };
  while (true) {
    // The first kept bytes of buffer are the file's bytes from offset on, so reading goes on
    // behind them: offset 100 with 20 kept reads at 120.
    const std::size_t want = piece.next(offset + static_cast<std::int64_t>(kept));
    buffer.resize(kept + want);
    const std::size_t got = read(buffer.data() + kept, want, offset + static_cast<std::int64_t>(kept));
    if (got == 0) break;
    piece.got(want, got);
    const std::string_view text(buffer.data(), kept + got);
    const std::size_t last_lf = text.rfind('\n');
    if (last_lf == std::string_view::npos && text.size() > LONG_LINE_KEPT) {
      // No row is this long: read on to its LF a piece at a time, keeping only its start.
      LongLineStart line(text);
      std::string part(PieceSize::MOST, '\0');
      bool ended = false;
      while (!ended) {
        // length() counts the bytes taken so far, whether kept or not, so it also gives the place
        // of the next read.
        const std::size_t n = read(part.data(), part.size(), offset + line.length());
        if (n == 0) break;
        const std::string_view bytes(part.data(), n);
        const std::size_t lf = bytes.find('\n');
        ended = lf != std::string_view::npos;
        line.take(bytes.substr(0, ended ? lf : n));
      }
      buffer = line.stand_in();
      if (!ended) return CutOffLine{buffer, line.length()};
      buffer.push_back('\n');
      // Here too the run's text is shorter than what it covers, so file offsets have to come from
      // the length, not from the text's size.
      if (!each(LinesRun{offset, buffer, line.length() + 1})) return std::nullopt;
      // The bytes after its LF are read again from the file.
      offset += line.length() + 1;
      kept = 0;
      continue;
    }
    if (last_lf == std::string_view::npos) {
      // No line has ended yet: keep it all and read the next piece behind it.
      kept = text.size();
      continue;
    }
    const std::string_view whole = text.substr(0, last_lf + 1);
    if (!each(LinesRun{offset, whole, static_cast<std::int64_t>(whole.size())})) return std::nullopt;
    offset += static_cast<std::int64_t>(whole.size());
    kept = text.size() - whole.size();
    // Runs after the callback, whose views point at these bytes; the ranges may overlap, hence
    // memmove. With "ab\ncd\nef", six bytes are given, offset grows by 6 and "ef" moves to the
    // front.
    std::memmove(buffer.data(), buffer.data() + whole.size(), kept);
  }
  return CutOffLine{std::string_view(buffer.data(), kept), static_cast<std::int64_t>(kept)};
}

void for_each_line_holding(const std::filesystem::path& file, std::string_view needle,
                           const std::function<bool(std::int64_t index, std::string_view line)>& each) {
  UniqueFd fd = open_ledger_to_read(file);
  if (!fd) return;
  const Finder find(needle);
  std::string buffer;
  std::int64_t index = 0;  // the index of the line that starts the run
  const std::optional<CutOffLine> last = for_each_run_of_lines(fd.get(), file, buffer, [&](const LinesRun& run) {
    const std::string_view whole = run.whole;
    std::size_t counted = 0;  // line feeds before here are in index
    for (std::size_t hit = find(whole, 0); hit != std::string_view::npos;) {
      const std::size_t before = whole.rfind('\n', hit);
      const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
      index += line_feeds(whole.substr(counted, start - counted));
      const std::size_t end = whole.find('\n', hit);
      if (!each(index, whole.substr(start, end - start))) return false;
      ++index;
      counted = end + 1;
      // Going on from the next line gives a line with several hits just once.
      hit = counted < whole.size() ? find(whole, counted) : std::string_view::npos;
    }
    // Counts the lines after the last hit, so the index is right when the next run starts.
    index += line_feeds(whole.substr(counted));
    return true;
  });
  // An empty optional means the callback asked to stop, so the last line must not be given then.
  if (last && !last->text.empty() && last->text.find(needle) != std::string_view::npos) each(index, last->text);
}

}  // namespace seal

namespace seal {

// Expects wanted in ascending order, since the file is read once, forward. The callback cannot
// stop the walk, because the returned line count needs the whole file.
std::int64_t for_each_line_at(const std::filesystem::path& file, const std::vector<std::int64_t>& wanted,
                              const std::function<void(std::int64_t index, std::string_view line)>& each) {
  UniqueFd fd = open_ledger_to_read(file);
  if (!fd) return 0;
  auto next = wanted.begin();
  std::string buffer;
  std::int64_t index = 0;  // the index of the line that starts the run
  const std::optional<CutOffLine> last = for_each_run_of_lines(fd.get(), file, buffer, [&](const LinesRun& run) {
    const std::string_view whole = run.whole;
    std::size_t at = 0;  // where line `index` starts
    while (next != wanted.end() && at < whole.size()) {
      // Passes over negative and repeated indexes: for 3, 3 the second is below index 4 by then.
      if (*next < index) {
        ++next;
        continue;
      }
      if (*next == index) {
        const std::size_t end = whole.find('\n', at);
        each(index, whole.substr(at, end - at));
        ++next;
      }
      // Finds an LF without a null test, because a run ends in one and at is still inside it.
      const void* lf = std::memchr(whole.data() + at, '\n', whole.size() - at);
      at = static_cast<std::size_t>(static_cast<const char*>(lf) - whole.data()) + 1;
      ++index;
    }
    index += line_feeds(whole.substr(at));
    return true;
  });
  // The callback above returns true throughout, so the reading is not stopped and last holds a
  // value.
  if (last->text.empty()) return index;
  while (next != wanted.end() && *next < index) ++next;
  if (next != wanted.end() && *next == index) each(index, last->text);
  return index + 1;
}

}  // namespace seal

namespace seal {

// Builds a Finder for a single search; from must not lie past the end of text.
std::size_t find_text(std::string_view text, std::size_t from, std::string_view needle) {
  return Finder(needle)(text, from);
}

void for_each_line_holding(LedgerCopy& copy, std::string_view needle,
                           const std::function<bool(std::int64_t index, std::string_view line)>& each) {
  const std::optional<std::size_t> k = copy.needle(needle);
  // The copy keeps lines only for needles it knows; for another one the file itself is read.
  if (!k) return for_each_line_holding(copy.ledger(), needle, each);
  const LedgerLines* held = copy.now();
  if (held == nullptr) return;
  for (const auto& [index, line] : held->holding[*k])
    if (!each(index, line)) return;
}

std::int64_t for_each_line_at(LedgerCopy& copy, const std::vector<std::int64_t>& wanted,
                              const std::function<void(std::int64_t index, std::string_view line)>& each) {
  const LedgerLines* held = copy.now();
  if (held == nullptr) return 0;
  const std::int64_t ended = held->line_feeds.empty() ? 0 : held->line_feeds.back() + 1;
  // Bytes after the last LF make one more, cut-off line: line feeds at 2 and 6 in 9 bytes give 3
  // lines, in 7 bytes 2.
  const auto count = static_cast<std::int64_t>(held->line_feeds.size()) + (held->bytes > ended ? 1 : 0);
  std::int64_t after = -1;  // a repeated index is given once
  for (const std::int64_t i : wanted) {
    // Starting after at -1 drops negative indexes too. An index below one already given is passed
    // over, so wanted has to ascend here as well.
    if (i <= after || i >= count) continue;
    each(i, copy.line(i));
    after = i;
  }
  return count;
}

}  // namespace seal
