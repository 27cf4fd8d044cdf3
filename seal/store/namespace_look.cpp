#include "seal/store/namespace_look.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_row.h"
#include "seal/platform/file_io.h"

namespace seal {
namespace {

constexpr std::string_view NAMESPACE_KEY = "\"namespace\"";

bool carries_namespace(std::string_view line) {
  const LineRead read = parse_line_body(line);
  return !read.placeholder() && read.row.contains("namespace");
}

// Whether some line of bytes (whole lines, the last possibly without its LF) that holds the
// key's text is a readable row carrying "namespace". One search over all the bytes, so a
// ledger without such rows costs no more than reading it.
bool any_line_carries(std::string_view bytes) {
  static const std::boyer_moore_horspool_searcher searcher(NAMESPACE_KEY.begin(), NAMESPACE_KEY.end());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto hit = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), searcher);
    if (hit == bytes.end()) return false;
    const std::size_t h = static_cast<std::size_t>(hit - bytes.begin());
    const std::size_t lf_before = bytes.rfind('\n', h);
    const std::size_t start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    std::size_t end = bytes.find('\n', h);
    if (end == std::string_view::npos) end = bytes.size();
    if (carries_namespace(bytes.substr(start, end - start))) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

NamespaceLook look_for_namespace_row(const std::filesystem::path& ledger, std::int64_t from) {
  NamespaceLook out;
  out.lines_end = from;
  const UniqueFd fd = open_ledger_to_read(ledger);
  if (!fd) {
    out.short_file = from > 0;
    return out;
  }
  std::int64_t size = 0;
  if (const int e = size_of_open_file(fd.get(), size); e != 0)
    throw std::system_error(e, std::generic_category(), "cannot look at " + ledger.string());
  if (size < from) {
    out.short_file = true;
    return out;
  }
  constexpr std::size_t PIECE = 1 << 20;
  std::string buffer;  // the unfinished line carried from the piece before, then the piece
  std::string piece(PIECE, '\0');
  std::int64_t at = from;
  while (true) {
    const IoResult got = read_some_at(fd.get(), piece.data(), PIECE, at);
    if (got.error != 0) throw std::system_error(got.error, std::generic_category(), "cannot read " + ledger.string());
    if (got.bytes == 0) break;
    at += static_cast<std::int64_t>(got.bytes);
    buffer.append(piece.data(), got.bytes);
    const std::size_t last_lf = buffer.rfind('\n');
    if (last_lf == std::string::npos) continue;
    if (any_line_carries(std::string_view(buffer).substr(0, last_lf))) {
      out.found = true;
      return out;
    }
    out.lines_end += static_cast<std::int64_t>(last_lf + 1);
    buffer.erase(0, last_lf + 1);
  }
  out.found = !buffer.empty() && any_line_carries(buffer);
  return out;
}

}  // namespace seal
