#include "seal/store/namespace_look.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "seal/ledger/ledger_open.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/lines_holding.h"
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
  std::string buffer;
  const std::optional<CutOffLine> last = for_each_run_of_lines(
      fd.get(), ledger, buffer,
      [&](const LinesRun& run) {
        if (any_line_carries(run.whole.substr(0, run.whole.size() - 1))) return false;
        out.lines_end = run.offset + run.bytes;
        return true;
      },
      from);
  out.found = !last || (!last->text.empty() && any_line_carries(last->text));
  return out;
}

}  // namespace seal
