// Any bytes as a heartbeat journal and, after the first NUL byte, a ledger: the newest entry is
// a heading that reads, cut to 2,000 characters; the ledger's lines (a row, or an unreadable
// line) give a last change and a list of changes that stay one line each; nothing raises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/job_runs/heartbeat.h"
#include "desktop/pelorin_desktop/text/unicode.h"

using namespace desktop::runs;

namespace {

bool one_line_only(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view journal = bytes.substr(0, split);
  if (const auto newest = newest_in(journal)) {
    if (!newest->text.starts_with(HEADING_START)) std::abort();
    const auto points = desktop::decode_utf8(newest->text);
    if (!points || points->size() > ENTRY_CHARS) std::abort();
  }
  if (split == std::string_view::npos) return 0;
  const desktop::LedgerRows rows = desktop::ledger_rows(std::string(bytes.substr(split + 1)));
  const LedgerLines lines = ledger_lines(*rows, [](desktop::TimePoint) { return std::string("a time"); });
  if (!one_line_only(lines.last_change) || !one_line_only(lines.changes)) std::abort();
  return 0;
}
