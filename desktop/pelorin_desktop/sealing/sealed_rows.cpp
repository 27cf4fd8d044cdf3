#include "desktop/pelorin_desktop/sealing/sealed_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/file_failure.h"
#include "desktop/pelorin_desktop/sealing/plain_read.h"

namespace desktop {
namespace {

constexpr std::array<std::string_view, ROW_FIELDS> FIELD_NAMES = {"path",   "by",      "kind",    "ts",
                                                                  "sha256", "removes", "finished"};
constexpr std::string_view UNREADABLE_KEY = "_unreadable";

// One member of a row's top-level object: its name and value as they stand in the line.
struct Member {
  std::string_view key;
  bool key_escaped = false;
  std::string_view value;
  bool is_text = false;
  bool text_escaped = false;
};

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A JSON reader of one line that checks every byte as the JSON library's reader does (the
// byte order mark it skips, the UTF-8 it accepts, the surrogate pairs it asks for, the numbers
// it refuses as too large) and builds nothing: only the top-level members are handed on.
class LineScan {
 public:
  explicit LineScan(std::string_view line) : s_(line) {
    if (s_.size() >= 3 && s_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
  }

  // True when the line is one JSON object and nothing else; each member is handed to
  // on_member in order (all of them, also when the line turns out not to be an object).
  template <class OnMember>
  bool object(OnMember&& on_member) {
    space();
    if (!take('{')) return false;
    space();
    if (!take('}')) {
      while (true) {
        Member member;
        if (peek() != '"') return false;
        const std::size_t key_from = at_ + 1;
        if (!string(member.key_escaped)) return false;
        member.key = s_.substr(key_from, at_ - 1 - key_from);
        space();
        if (!take(':')) return false;
        space();
        const std::size_t value_from = at_;
        if (peek() == '"') {
          member.is_text = true;
          if (!string(member.text_escaped)) return false;
          member.value = s_.substr(value_from + 1, at_ - 2 - value_from);
        } else {
          if (!value()) return false;
          member.value = s_.substr(value_from, at_ - value_from);
        }
        on_member(member);
        space();
        if (take(',')) {
          space();
          continue;
        }
        if (take('}')) break;
        return false;
      }
    }
    space();
    // The reader takes a NUL byte after the value as the end of its input.
    return at_ == s_.size() || s_[at_] == '\0';
  }

 private:
  int peek() const { return at_ < s_.size() ? static_cast<unsigned char>(s_[at_]) : -1; }
  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void space() {
    while (at_ < s_.size() && is_space(static_cast<unsigned char>(s_[at_]))) ++at_;
  }

  bool hex4(unsigned& out) {
    if (s_.size() - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(static_cast<unsigned char>(s_[at_ + i]));
      if (v < 0) return false;
      out = out * 16 + static_cast<unsigned>(v);
    }
    at_ += 4;
    return true;
  }

  bool continuation(unsigned char low, unsigned char high) {
    const int c = peek();
    if (c < low || c > high) return false;
    ++at_;
    return true;
  }

  // At the opening quote; after it, past the closing one.
  bool string(bool& escaped) {
    ++at_;
    while (true) {
      // Plain bytes first: the common case of a row's texts.
      while (at_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[at_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at_;
      }
      const int c = peek();
      if (c < 0) return false;
      ++at_;
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        const int e = peek();
        ++at_;
        switch (e) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            continue;
          case 'u': {
            unsigned point = 0;
            if (!hex4(point)) return false;
            if (point >= 0xDC00 && point <= 0xDFFF) return false;
            if (point >= 0xD800 && point <= 0xDBFF) {
              if (!take('\\') || !take('u')) return false;
              unsigned low = 0;
              if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            }
            continue;
          }
          default:
            return false;
        }
      }
      // UTF-8 as the reader accepts it: no overlong forms, no surrogates, nothing past U+10FFFF.
      if (c >= 0xC2 && c <= 0xDF) {
        if (!continuation(0x80, 0xBF)) return false;
      } else if (c == 0xE0) {
        if (!continuation(0xA0, 0xBF) || !continuation(0x80, 0xBF)) return false;
      } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        if (!continuation(0x80, 0xBF) || !continuation(0x80, 0xBF)) return false;
      } else if (c == 0xED) {
        if (!continuation(0x80, 0x9F) || !continuation(0x80, 0xBF)) return false;
      } else if (c == 0xF0) {
        if (!continuation(0x90, 0xBF) || !continuation(0x80, 0xBF) || !continuation(0x80, 0xBF)) return false;
      } else if (c >= 0xF1 && c <= 0xF3) {
        if (!continuation(0x80, 0xBF) || !continuation(0x80, 0xBF) || !continuation(0x80, 0xBF)) return false;
      } else if (c == 0xF4) {
        if (!continuation(0x80, 0x8F) || !continuation(0x80, 0xBF) || !continuation(0x80, 0xBF)) return false;
      } else {
        return false;
      }
    }
  }

  std::size_t digits() {
    const std::size_t from = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ - from;
  }

  bool number() {
    const std::size_t from = at_;
    take('-');
    std::size_t whole = 0;
    if (take('0')) {
      whole = 1;
    } else {
      const int c = peek();
      if (c < '1' || c > '9') return false;
      whole = digits();
    }
    if (take('.') && digits() == 0) return false;
    bool exponent = false;
    if (peek() == 'e' || peek() == 'E') {
      exponent = true;
      ++at_;
      if (!take('+')) take('-');
      if (digits() == 0) return false;
    }
    // Below 10^308 and without an exponent a number is always finite; otherwise it is read as
    // the reader reads it, which refuses one too large for a double.
    if (!exponent && whole <= 300) return true;
    const std::string text(s_.substr(from, at_ - from));
    return std::isfinite(std::strtod(text.c_str(), nullptr));
  }

  bool literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool scalar() {
    switch (peek()) {
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // Any value; nested objects and lists are walked without recursion, however deep.
  bool value() {
    const int first = peek();
    if (first != '{' && first != '[') return scalar();
    // Which kind each open level is: a few levels in a word, any more in a list.
    std::uint64_t shallow = 0;
    std::vector<bool> deep;
    std::size_t depth = 0;
    auto push = [&](bool is_object) {
      if (depth < 64) {
        shallow = (shallow & ~(std::uint64_t{1} << depth)) | (std::uint64_t{is_object} << depth);
      } else {
        deep.push_back(is_object);
      }
      ++depth;
    };
    auto top_is_object = [&] { return depth <= 64 ? ((shallow >> (depth - 1)) & 1) != 0 : deep.back(); };
    auto pop = [&] {
      if (depth > 64) deep.pop_back();
      --depth;
    };
    // One container opened at at_: true when it closed at once.
    auto open = [&]() {
      const bool is_object = peek() == '{';
      push(is_object);
      ++at_;
      space();
      if (take(is_object ? '}' : ']')) {
        pop();
        return true;
      }
      return false;
    };
    if (open()) return true;
    while (true) {
      // An element: in an object a name and a colon first.
      if (top_is_object()) {
        if (peek() != '"') return false;
        bool escaped = false;
        if (!string(escaped)) return false;
        space();
        if (!take(':')) return false;
        space();
      }
      const int c = peek();
      if (c == '{' || c == '[') {
        // A level that stays open: its first element next.
        if (!open()) continue;
      } else if (!scalar()) {
        return false;
      }
      // After a value: a comma and the next element, or the closing of levels.
      while (true) {
        if (depth == 0) return true;
        space();
        if (take(',')) {
          space();
          break;
        }
        if (!take(top_is_object() ? '}' : ']')) return false;
        pop();
      }
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

void put_utf8(std::string& out, unsigned point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The text of a string the scan accepted, its escapes decoded, appended to out.
void decode(std::string_view raw, std::string& out) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](std::size_t from) {
          unsigned v = 0;
          for (std::size_t k = 0; k < 4; ++k) v = v * 16 + static_cast<unsigned>(hex_value(raw[from + k]));
          return v;
        };
        unsigned point = hex4(i + 1);
        i += 4;
        if (point >= 0xD800 && point <= 0xDBFF) {
          const unsigned low = hex4(i + 3);
          i += 6;
          point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        put_utf8(out, point);
        break;
      }
      default:
        out += e;
    }
  }
}

bool key_is(const Member& member, std::string_view name, std::string& scratch) {
  if (!member.key_escaped) return member.key == name;
  scratch.clear();
  decode(member.key, scratch);
  return scratch == name;
}

// The last member of the line named key, as the reader keeps it; none when there is none.
std::optional<Member> member_named(std::string_view line, std::string_view key) {
  std::optional<Member> found;
  std::string scratch;
  LineScan scan(line);
  scan.object([&](const Member& member) {
    if (key_is(member, key, scratch)) found = member;
  });
  return found;
}

std::atomic<std::uint64_t> parses{0};
std::atomic<std::uint64_t> lines_read{0};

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

LedgerRows shared_rows(const std::shared_ptr<const RowStore>& store) { return LedgerRows(store, &store->rows); }

}  // namespace

// Reads lines into rows, finding the fields every walk asks for.
class RowReader {
 public:
  static void read_from(RowStore& store, std::size_t from) {
    const std::string_view bytes = store.bytes;
    std::string scratch;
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
      store.rows.push_back(row_of(bytes.substr(from, end - from), store.arena, scratch));
      ++count;
      from = end + 1;
    }
    if (bytes.empty() || bytes.back() == '\n') {
      store.last_from = bytes.size();
      store.ends_whole = true;
    }
    lines_read.fetch_add(count, std::memory_order_relaxed);
    // Texts decoded into the arena are found from its start once it stops growing.
    for (LedgerRow& row : store.rows) row.arena_ = store.arena.data();
  }

  static void rebase(LedgerRow& row, const char* old_base, const char* new_base) {
    row.line_ = new_base + (row.line_ - old_base);
  }

  static LedgerRow row_of(std::string_view line, std::string& arena, std::string& scratch) {
    LedgerRow row;
    row.line_ = line.data();
    row.line_size_ = line.size();
    // A line too long for the field spans (over 4 GiB) is taken as no row.
    if (line.size() > std::numeric_limits<std::uint32_t>::max()) return row;
    std::array<LedgerRow::ValueKind, ROW_FIELDS> kinds{};
    std::array<LedgerRow::Span, ROW_FIELDS> spans{};
    bool unreadable_key = false;
    LineScan scan(line);
    const bool object = scan.object([&](const Member& member) {
      if (key_is(member, UNREADABLE_KEY, scratch)) unreadable_key = true;
      for (std::size_t f = 0; f < ROW_FIELDS; ++f) {
        if (!key_is(member, FIELD_NAMES[f], scratch)) continue;
        if (!member.is_text) {
          kinds[f] = LedgerRow::ValueKind::other;
        } else if (!member.text_escaped) {
          kinds[f] = LedgerRow::ValueKind::text;
          spans[f] = {static_cast<std::uint32_t>(member.value.data() - line.data()),
                      static_cast<std::uint32_t>(member.value.size())};
        } else {
          const std::size_t at = arena.size();
          decode(member.value, arena);
          kinds[f] = LedgerRow::ValueKind::arena_text;
          spans[f] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(arena.size() - at)};
        }
        break;
      }
    });
    if (!object) return row;
    row.object_ = true;
    row.unreadable_key_ = unreadable_key;
    row.kinds_ = kinds;
    row.spans_ = spans;
    const auto path = static_cast<std::size_t>(RowField::path);
    if (kinds[path] == LedgerRow::ValueKind::text || kinds[path] == LedgerRow::ValueKind::arena_text) {
      const char* const from = kinds[path] == LedgerRow::ValueKind::text ? line.data() : arena.data();
      std::memcpy(row.path_head_.data(), from + spans[path].at,
                  std::min<std::size_t>(spans[path].size, row.path_head_.size()));
    }
    return row;
  }
};

std::optional<std::string_view> LedgerRow::text(RowField field) const {
  const auto f = static_cast<std::size_t>(field);
  switch (kinds_[f]) {
    case ValueKind::text:
      return std::string_view(line_ + spans_[f].at, spans_[f].size);
    case ValueKind::arena_text:
      return std::string_view(arena_ + spans_[f].at, spans_[f].size);
    default:
      return std::nullopt;
  }
}

bool LedgerRow::path_starts_with(std::string_view prefix) const {
  const auto f = static_cast<std::size_t>(RowField::path);
  if ((kinds_[f] != ValueKind::text && kinds_[f] != ValueKind::arena_text) || spans_[f].size < prefix.size())
    return false;
  const std::size_t head = std::min(prefix.size(), path_head_.size());
  if (std::memcmp(path_head_.data(), prefix.data(), head) != 0) return false;
  return prefix.size() <= head || text(RowField::path)->starts_with(prefix);
}

bool LedgerRow::has(std::string_view key) const { return object_ && member_named(line(), key).has_value(); }

std::optional<std::string> LedgerRow::text(std::string_view key) const {
  if (!object_) return std::nullopt;
  const std::optional<Member> member = member_named(line(), key);
  if (!member || !member->is_text) return std::nullopt;
  if (!member->text_escaped) return std::string(member->value);
  std::string out;
  decode(member->value, out);
  return out;
}

std::optional<bool> LedgerRow::boolean(std::string_view key) const {
  if (!object_) return std::nullopt;
  const std::optional<Member> member = member_named(line(), key);
  if (!member || member->is_text) return std::nullopt;
  if (member->value == "true") return true;
  if (member->value == "false") return false;
  return std::nullopt;
}

nlohmann::json LedgerRow::json() const {
  if (object_) {
    nlohmann::json row = nlohmann::json::parse(line(), nullptr, false);
    if (row.is_object()) return row;
  }
  return nlohmann::json{{std::string(UNREADABLE_KEY), std::string(line())}};
}

bool reads_as_object(std::string_view line) {
  LineScan scan(line);
  return scan.object([](const Member&) {});
}

namespace {

struct RowCache {
  std::mutex lock;
  std::string key;
  std::shared_ptr<const RowStore> store;
};

RowCache& row_cache() {
  static RowCache cache;
  return cache;
}

std::shared_ptr<const RowStore> read_all_rows(std::string bytes) {
  auto store = std::make_shared<RowStore>();
  store->bytes = std::move(bytes);
  RowReader::read_from(*store, 0);
  parses.fetch_add(1, std::memory_order_relaxed);
  return store;
}

// The rows of bytes that begin with the bytes of old: old's rows kept (moved onto the new
// bytes), its last line read again when it had no line feed yet, and the new lines read.
std::shared_ptr<const RowStore> read_grown(const RowStore& old, std::string bytes) {
  auto store = std::make_shared<RowStore>();
  store->bytes = std::move(bytes);
  store->arena = old.arena;
  store->rows = old.rows;
  if (!old.ends_whole && !store->rows.empty()) store->rows.pop_back();
  for (LedgerRow& row : store->rows) RowReader::rebase(row, old.bytes.data(), store->bytes.data());
  RowReader::read_from(*store, old.last_from);
  return store;
}

}  // namespace

LedgerRows ledger_rows(std::string bytes) { return shared_rows(read_all_rows(std::move(bytes))); }

std::uint64_t ledger_parses() { return parses.load(std::memory_order_relaxed); }
std::uint64_t ledger_lines_read() { return lines_read.load(std::memory_order_relaxed); }

namespace {

std::string cache_key(const std::filesystem::path& ledger) {
  // The ledger's absolute path (this system tells letter cases apart).
  return std::filesystem::absolute(ledger).lexically_normal().string();
}

std::shared_ptr<const RowStore> cached_store(const std::string& key) {
  RowCache& cache = row_cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.store && cache.key == key) return cache.store;
  return nullptr;
}

// The rows of bytes, the cached ones reused as far as bytes begin with theirs, and kept.
LedgerRows rows_kept(std::string key, const std::shared_ptr<const RowStore>& old, std::string bytes) {
  if (old && old->bytes == bytes) return shared_rows(old);
  // A ledger only ever grows by whole rows: what was read before is read again only when the
  // bytes before the new ones differ.
  const bool grown =
      old && bytes.size() > old->bytes.size() && std::memcmp(bytes.data(), old->bytes.data(), old->bytes.size()) == 0;
  std::shared_ptr<const RowStore> store = grown ? read_grown(*old, std::move(bytes)) : read_all_rows(std::move(bytes));
  RowCache& cache = row_cache();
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

namespace {
thread_local const PinnedRows* pinned = nullptr;

// One reading of a ledger at a time in this process: threads that ask at once (the guard's
// look beside the walk's removals, say) would each read a ledger none of them has read yet
// in full; the one that waits finds it read and only compares the bytes.
std::mutex one_reading;
}  // namespace

PinnedRows::PinnedRows(Engine& engine, LedgerRows rows)
    : key_(cache_key(engine.root() / std::filesystem::path(LEDGER))), rows_(std::move(rows)), outer_(pinned) {
  pinned = this;
}

PinnedRows::~PinnedRows() { pinned = outer_; }

LedgerRows pinned_rows(Engine& engine) {
  if (pinned == nullptr) return nullptr;
  const std::string key = cache_key(engine.root() / std::filesystem::path(LEDGER));
  for (const PinnedRows* pin = pinned; pin != nullptr; pin = pin->outer_) {
    if (pin->key_ == key && pin->rows_) return pin->rows_;
  }
  return nullptr;
}

LedgerRows sealed_rows(Engine& engine) {
  const std::filesystem::path ledger = engine.root() / std::filesystem::path(LEDGER);
  std::string key = cache_key(ledger);
  for (const PinnedRows* pin = pinned; pin != nullptr; pin = pin->outer_) {
    if (pin->key_ == key && pin->rows_) return pin->rows_;
  }
  const std::lock_guard<std::mutex> reading(one_reading);
  if (!is_regular(ledger)) return std::make_shared<const std::vector<LedgerRow>>();
  std::error_code ec;
  ReadHandle file = ReadHandle::open(ledger, ec, true);
  if (ec) file_failure("cannot read", ledger, ec);
  const std::shared_ptr<const RowStore> old = cached_store(key);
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
  if (bytes.empty() && file) file.read_all(bytes, ec);
  if (ec) file_failure("cannot read", ledger, ec);
  return rows_kept(std::move(key), old, std::move(bytes));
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
  if (file) file.read_all(bytes, ec);
  if (ec) file_failure("cannot read", ledger, ec);
  return bytes;
}

LedgerRows sealed_rows_read(Engine& engine, std::string bytes) {
  std::string key = cache_key(engine.root() / std::filesystem::path(LEDGER));
  const std::shared_ptr<const RowStore> old = cached_store(key);
  return rows_kept(std::move(key), old, std::move(bytes));
}

const LedgerRow* newest_row_on(const std::vector<LedgerRow>& rows, std::string_view rel) {
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->path() == rel) return &*row;
  }
  return nullptr;
}

}  // namespace desktop
