#include "desktop/pelorin_desktop/store/sealed_rows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/pelorin_desktop/engine/per_thread.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/file_failure.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop {
namespace {

// The fields every walk asks of a row, in the order of RowField, and the placeholder's key.
constexpr std::string_view UNREADABLE_KEY = "_unreadable";
constexpr seal::RowFields ASKED{"path", "by", "kind", "ts", "sha256", "removes", "finished", UNREADABLE_KEY};

}  // namespace

// The rows and the bytes they are views of, held together.
struct RowStore {
  std::string bytes;
  // Texts whose escapes were decoded.
  std::string arena;
  std::vector<LedgerRow> rows;
  // Where the last line begins, and whether it ended in a line feed.
  std::size_t last_from = 0;
  bool ends_whole = true;
};

namespace {

LedgerRows shared_rows(const std::shared_ptr<const RowStore>& store) { return LedgerRows(store, &store->rows); }

}  // namespace

// Reads lines into rows with the seal library's own row view, finding the fields every walk
// asks for.
class RowReader {
 public:
  // lines_read, when given, is told how many lines were read.
  static void read_from(RowStore& store, std::size_t from, std::atomic<std::uint64_t>* lines_read) {
    const std::string_view bytes = store.bytes;
    const seal::RowLineReader reader(ASKED);
    std::uint64_t count = 0;
    store.rows.reserve(store.rows.size() +
                       static_cast<std::size_t>(std::count(bytes.begin() + from, bytes.end(), '\n')) + 1);
    // The rows of a large ledger fill megabytes of fresh memory.
    prefer_large_pages(store.rows.data(), store.rows.capacity() * sizeof(LedgerRow));
    while (from < bytes.size()) {
      const std::size_t lf = bytes.find('\n', from);
      const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
      store.last_from = from;
      store.ends_whole = lf != std::string_view::npos;
      store.rows.push_back(LedgerRow(reader.read(bytes.substr(from, end - from), store.arena)));
      ++count;
      from = end + 1;
    }
    if (bytes.empty() || bytes.back() == '\n') {
      store.last_from = bytes.size();
      store.ends_whole = true;
    }
    if (lines_read) lines_read->fetch_add(count, std::memory_order_relaxed);
  }

  // The row moved onto a copy of the bytes it was read from, and of their arena.
  static void rebase(LedgerRow& row, const RowStore& old, const RowStore& copy) {
    row.line_.move_to(old.bytes.data(), copy.bytes.data(), copy.arena);
  }
};

nlohmann::json LedgerRow::json() const {
  if (line_.is_object()) {
    nlohmann::json row = line_.json();
    if (row.is_object()) return row;
  }
  return nlohmann::json{{std::string(UNREADABLE_KEY), std::string(line())}};
}

bool reads_as_object(std::string_view line) {
  std::string arena;
  return seal::RowLineReader(seal::RowFields{}).read(line, arena).is_object();
}

// The rows an engine read last, and the rows each thread pinned for one verdict.
struct RowCache {
  std::mutex lock;
  std::string key;
  std::shared_ptr<const RowStore> store;
  // One reading of the ledger at a time: threads that ask at once (the guard's look beside the
  // walk's removals, say) would each read a ledger none of them has read yet in full; the one
  // that waits finds it read and only compares the bytes.
  std::mutex one_reading;
  // The innermost pin standing on each thread.
  PerThread<const PinnedRows*> pinned;
  // How many times the ledger was read whole, and how many lines were read in all.
  std::atomic<std::uint64_t> parses{0};
  std::atomic<std::uint64_t> lines_read{0};
};

namespace {

// counted: the engine's cache the reading is counted in, or none.
std::shared_ptr<const RowStore> read_all_rows(std::string bytes, RowCache* counted) {
  auto store = std::make_shared<RowStore>();
  store->bytes = std::move(bytes);
  RowReader::read_from(*store, 0, counted ? &counted->lines_read : nullptr);
  if (counted) counted->parses.fetch_add(1, std::memory_order_relaxed);
  return store;
}

// The rows of bytes that begin with the bytes of old: old's rows kept (moved onto the new
// bytes), its last line read again when it had no line feed yet, and the new lines read.
std::shared_ptr<const RowStore> read_grown(const RowStore& old, std::string bytes, RowCache& counted) {
  auto store = std::make_shared<RowStore>();
  store->bytes = std::move(bytes);
  store->arena = old.arena;
  store->rows = old.rows;
  if (!old.ends_whole && !store->rows.empty()) store->rows.pop_back();
  for (LedgerRow& row : store->rows) RowReader::rebase(row, old, *store);
  RowReader::read_from(*store, old.last_from, &counted.lines_read);
  return store;
}

}  // namespace

LedgerRows ledger_rows(std::string bytes) { return shared_rows(read_all_rows(std::move(bytes), nullptr)); }

std::uint64_t ledger_parses(Engine& engine) { return engine.kept().rows.get().parses.load(std::memory_order_relaxed); }
std::uint64_t ledger_lines_read(Engine& engine) {
  return engine.kept().rows.get().lines_read.load(std::memory_order_relaxed);
}

namespace {

std::string cache_key(const std::filesystem::path& ledger) {
  // The ledger's absolute path (this system tells letter cases apart).
  return std::filesystem::absolute(ledger).lexically_normal().string();
}

std::shared_ptr<const RowStore> cached_store(RowCache& cache, const std::string& key) {
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.store && cache.key == key) return cache.store;
  return nullptr;
}

// The rows of bytes, the cached ones reused as far as bytes begin with theirs, and kept.
LedgerRows rows_kept(RowCache& cache, std::string key, const std::shared_ptr<const RowStore>& old, std::string bytes) {
  if (old && old->bytes == bytes) return shared_rows(old);
  // A ledger only ever grows by whole rows: what was read before is read again only when the
  // bytes before the new ones differ.
  const bool grown =
      old && bytes.size() > old->bytes.size() && std::memcmp(bytes.data(), old->bytes.data(), old->bytes.size()) == 0;
  std::shared_ptr<const RowStore> store =
      grown ? read_grown(*old, std::move(bytes), cache) : read_all_rows(std::move(bytes), &cache);
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.key = std::move(key);
  cache.store = store;
  return shared_rows(store);
}

enum class Against { same, grown, other };

// How the file stands against the bytes known, read piece by piece into a small buffer, so
// that finding a large ledger unchanged copies none of it: the same bytes to the end, those
// bytes and more after them, or anything else. Every byte is compared.
Against compare_file(const ReadHandle& file, std::string_view known, std::error_code& ec) {
  constexpr std::size_t PIECE = std::size_t{1} << 18;
  const std::unique_ptr<char[]> piece(new char[PIECE]);
  std::size_t at = 0;
  while (at < known.size()) {
    const std::size_t want = std::min(PIECE, known.size() - at);
    const std::size_t got = file.read_at(static_cast<std::int64_t>(at), piece.get(), want, ec);
    if (ec) return Against::other;
    if (got != want || std::memcmp(piece.get(), known.data() + at, got) != 0) return Against::other;
    at += got;
  }
  char one = 0;
  const std::size_t more = file.read_at(static_cast<std::int64_t>(at), &one, 1, ec);
  if (ec) return Against::other;
  return more == 0 ? Against::same : Against::grown;
}

}  // namespace

PinnedRows::PinnedRows(Engine& engine, LedgerRows rows)
    : cache_(engine.kept().rows.get()), rows_(std::move(rows)), outer_(cache_.pinned.get()) {
  cache_.pinned.set(this);
}

PinnedRows::~PinnedRows() { cache_.pinned.set(outer_); }

LedgerRows pinned_rows(Engine& engine) {
  for (const PinnedRows* pin = engine.kept().rows.get().pinned.get(); pin != nullptr; pin = pin->outer_) {
    if (pin->rows_) return pin->rows_;
  }
  return nullptr;
}

LedgerRows sealed_rows(Engine& engine) {
  if (LedgerRows pinned = pinned_rows(engine)) return pinned;
  RowCache& cache = engine.kept().rows.get();
  const std::filesystem::path ledger = engine.root() / std::filesystem::path(LEDGER);
  std::string key = cache_key(ledger);
  const std::lock_guard<std::mutex> reading(cache.one_reading);
  if (!is_regular(ledger)) return std::make_shared<const std::vector<LedgerRow>>();
  std::error_code ec;
  ReadHandle file = ReadHandle::open(ledger, ec, true);
  if (ec) file_failure("cannot read", ledger, ec);
  const std::shared_ptr<const RowStore> old = cached_store(cache, key);
  std::string bytes;
  if (old && file) {
    // Most asks find the ledger as it was, or grown by a few rows: only then is the rest read.
    const Against against = compare_file(file, old->bytes, ec);
    if (against == Against::same) return shared_rows(old);
    if (against == Against::grown) {
      std::string rest;
      std::size_t at = old->bytes.size();
      std::vector<char> piece(std::size_t{1} << 16);
      while (!ec) {
        const std::size_t got = file.read_at(static_cast<std::int64_t>(at), piece.data(), piece.size(), ec);
        if (got == 0) break;
        rest.append(piece.data(), got);
        at += got;
      }
      if (!ec) {
        bytes.reserve(old->bytes.size() + rest.size());
        bytes = old->bytes;
        bytes += rest;
      }
    }
    // Any other answer (or a failed read): the whole file read afresh below.
    if (ec) ec.clear();
  }
  // The row cache keeps the ledger whole, whatever its size.
  if (bytes.empty() && file) file.read_all(bytes, ANY_SIZE, ec);
  if (ec) file_failure("cannot read", ledger, ec);
  return rows_kept(cache, std::move(key), old, std::move(bytes));
}

std::int64_t whole_lines(const std::vector<LedgerRow>& rows) {
  if (rows.empty()) return 0;
  // Every row is a view of its line in the bytes the rows hold, which go on right after it
  // with its line feed, or end there (a string's bytes are followed by a NUL).
  const std::string_view last = rows.back().line();
  const bool cut = last.data()[last.size()] != '\n';
  return static_cast<std::int64_t>(rows.size()) - (cut ? 1 : 0);
}

std::string_view bytes_of(const std::vector<LedgerRow>& rows) {
  if (rows.empty()) return {};
  // The rows are views of consecutive lines of one string of bytes, the first at its start;
  // the last line is followed by its line feed, or by the string's end (a NUL).
  const char* const from = rows.front().line().data();
  const std::string_view last = rows.back().line();
  const char* const to = last.data() + last.size() + (last.data()[last.size()] == '\n' ? 1 : 0);
  return {from, static_cast<std::size_t>(to - from)};
}

std::string ledger_bytes(Engine& engine) {
  const std::filesystem::path ledger = engine.root() / std::filesystem::path(LEDGER);
  std::string bytes;
  if (!is_regular(ledger)) return bytes;
  std::error_code ec;
  ReadHandle file = ReadHandle::open(ledger, ec, true);
  if (file) file.read_all(bytes, ANY_SIZE, ec);
  if (ec) file_failure("cannot read", ledger, ec);
  return bytes;
}

LedgerRows sealed_rows_read(Engine& engine, std::string bytes) {
  RowCache& cache = engine.kept().rows.get();
  std::string key = cache_key(engine.root() / std::filesystem::path(LEDGER));
  const std::shared_ptr<const RowStore> old = cached_store(cache, key);
  return rows_kept(cache, std::move(key), old, std::move(bytes));
}

const LedgerRow* newest_row_on(const std::vector<LedgerRow>& rows, std::string_view rel) {
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->path() == rel) return &*row;
  }
  return nullptr;
}

}  // namespace desktop
