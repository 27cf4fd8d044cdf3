#include "desktop/pelorin_desktop/sealing/sealed_rows.h"

#include <atomic>
#include <mutex>
#include <string>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/file_failure.h"
#include "desktop/pelorin_desktop/sealing/plain_read.h"
#include "desktop/pelorin_desktop/text/crc32.h"

namespace desktop {
namespace {

struct RowCache {
  std::mutex lock;
  std::string key;
  std::string bytes;
  LedgerRows rows;
};

RowCache& row_cache() {
  static RowCache cache;
  return cache;
}

std::atomic<std::uint64_t> parses{0};

// One line as a row: a JSON object, or the placeholder holding the line's text.
LedgerRow parse_row(std::string_view line) {
  LedgerRow row = LedgerRow::parse(line, nullptr, false);
  if (row.is_discarded() || !row.is_object()) return LedgerRow{{"_unreadable", std::string(line)}};
  return row;
}

LedgerRows parse_all(std::string_view bytes) {
  auto rows = std::make_shared<std::vector<LedgerRow>>();
  std::size_t from = 0;
  for (std::size_t lf; (lf = bytes.find('\n', from)) != std::string_view::npos; from = lf + 1)
    rows->push_back(parse_row(bytes.substr(from, lf - from)));
  if (from < bytes.size()) rows->push_back(parse_row(bytes.substr(from)));
  parses.fetch_add(1, std::memory_order_relaxed);
  return rows;
}

}  // namespace

std::uint64_t ledger_parses() { return parses.load(std::memory_order_relaxed); }

LedgerRows sealed_rows(const std::filesystem::path& root) {
  const std::filesystem::path ledger = root / std::filesystem::path(LEDGER);
  if (!is_regular(ledger)) return std::make_shared<const std::vector<LedgerRow>>();
  std::error_code ec;
  ReadHandle file = ReadHandle::open(ledger, ec, true);
  std::string bytes;
  if (file) file.read_all(bytes, ec);
  if (ec) file_failure("cannot read", ledger, ec);
  // The key: the ledger's absolute path (this system tells letter cases apart).
  std::string key = std::filesystem::absolute(ledger).lexically_normal().string();

  RowCache& cache = row_cache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.rows && cache.key == key && cache.bytes == bytes) return cache.rows;
  }
  LedgerRows rows = parse_all(bytes);
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.key = std::move(key);
  cache.bytes = std::move(bytes);
  cache.rows = rows;
  return rows;
}

}  // namespace desktop
