#include "seal/ledger/ledger_copy.h"

#include <cstring>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/ledger/lines_holding.h"
#include "seal/ledger/long_line.h"
#include "seal/platform/file_io.h"

namespace seal {

std::optional<std::size_t> LedgerCopy::needle(std::string_view text) const {
  for (std::size_t k = 0; k < needles_.size(); ++k)
    if (needles_[k] == text) return k;
  return std::nullopt;
}

const LedgerLines* LedgerCopy::now() {
  open_ = open_ledger_to_read(ledger_);
  if (!open_) {
    held_.reset();
    identity_.reset();
    return nullptr;
  }
  const std::optional<FileIdentity> identity = identity_of_open_file(open_.get());
  if (held_ && identity && identity_ && *identity == *identity_) return &*held_;
  held_.reset();
  identity_.reset();

  LedgerLines read;
  read.holding.resize(needles_.size());
  std::string buffer;
  std::int64_t offset = 0;  // the file offset of the lines taken
  // lines: whole lines, or the cut-off last line (whole false); bytes: their length in the file,
  // more than their size only for the stand-in of one line longer than any row.
  const auto take = [&](std::string_view lines, bool whole, std::int64_t bytes) {
    for (std::size_t k = 0; k < needles_.size(); ++k) {
      auto& found = read.holding[k];
      std::size_t from = 0;
      while (from < lines.size()) {
        const std::size_t hit = find_text(lines, from, needles_[k]);
        if (hit == std::string_view::npos) break;
        const std::size_t before = hit == 0 ? std::string_view::npos : lines.rfind('\n', hit);
        const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
        const std::size_t end = whole ? lines.find('\n', hit) : lines.size();
        // The index is filled in below, once every LF before the line is counted.
        found.emplace_back(offset + static_cast<std::int64_t>(start), std::string(lines.substr(start, end - start)));
        from = end + 1;
      }
    }
    if (whole && bytes != static_cast<std::int64_t>(lines.size())) {
      read.line_feeds.push_back(offset + bytes - 1);  // one long line's stand-in: its LF is its last byte
      return;
    }
    const char* const begin = lines.data();
    const char* const stop = begin + lines.size();
    for (const char* at = begin; at < stop;) {
      const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(stop - at));
      if (lf == nullptr) break;
      at = static_cast<const char*>(lf);
      read.line_feeds.push_back(offset + (at - begin));
      ++at;
    }
  };
  const std::optional<CutOffLine> last = for_each_run_of_lines(open_.get(), ledger_, buffer, [&](const LinesRun& run) {
    offset = run.offset;
    take(run.whole, true, run.bytes);
    offset = run.offset + run.bytes;
    return true;
  });
  if (!last->text.empty()) take(last->text, false, last->bytes);
  read.bytes = offset + last->bytes;
  // Each kept line's start offset becomes its index: the LFs before it.
  for (auto& found : read.holding)
    for (auto& [at, text] : found)
      at = std::lower_bound(read.line_feeds.begin(), read.line_feeds.end(), at) - read.line_feeds.begin();

  // Held only when the file is still the one whose identity was taken before the read.
  const std::optional<FileIdentity> after = identity_of_open_file(open_.get());
  held_ = std::move(read);
  if (identity && after && *identity == *after && identity->size == held_->bytes) identity_ = identity;
  return &*held_;
}

std::string LedgerCopy::line(std::int64_t i) {
  const std::vector<std::int64_t>& lf = held_->line_feeds;
  const std::int64_t start = i == 0 ? 0 : lf[static_cast<std::size_t>(i - 1)] + 1;
  const std::int64_t end = static_cast<std::size_t>(i) < lf.size() ? lf[static_cast<std::size_t>(i)] : held_->bytes;
  return line_or_stand_in(end - start, [&](std::int64_t at, std::size_t size) {
    std::string out(size, '\0');
    std::size_t have = 0;
    while (have < out.size()) {
      const IoResult got =
          read_some_at(open_.get(), out.data() + have, out.size() - have, start + at + static_cast<std::int64_t>(have));
      if (got.error != 0)
        throw std::system_error(got.error, std::generic_category(), "cannot read " + ledger_.string());
      if (got.bytes == 0) break;
      have += got.bytes;
    }
    out.resize(have);
    return out;
  });
}

}  // namespace seal
