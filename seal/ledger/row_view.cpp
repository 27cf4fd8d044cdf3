#include "seal/ledger/row_view.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "seal/core/utf8.h"

namespace seal {
namespace {

// In code point order, as the fields are numbered.
constexpr std::array<std::string_view, static_cast<std::size_t>(Field::count_)> FIELD_KEYS = {
    "backdated", "chain", "claimed_ts", "corrects", "kind", "namespace", "path",     "prev",
    "reason",    "seq",   "sha256",     "silence",  "size", "ts",        "unsealed", "witnesses",
};

// Nesting the fast reader follows in a line; the store's rows nest three levels at most, and
// anything deeper goes to the general reader, which knows its own limit. The store's own
// writing of a row the general reader read is never deeper than that reader's limit.
constexpr int MAX_FAST_DEPTH = 16;
constexpr int MAX_WRITTEN_DEPTH = 256;

// Whether key, already known to be as long as word, is word: a comparison of a length the
// compiler knows, so no call.
template <std::size_t N>
bool key_is(std::string_view key, const char (&word)[N]) {
  return std::memcmp(key.data(), word, N - 1) == 0;
}

std::optional<Field> known_field(std::string_view key) {
  // Every member of every row is asked about: by length and first byte, then a few exact
  // comparisons.
  if (key.empty()) return std::nullopt;
  switch (key[0]) {
    case 'b':
    case 'c':
    case 'k':
    case 'n':
    case 'p':
    case 'r':
    case 's':
    case 't':
    case 'u':
    case 'w':
      break;
    default:
      return std::nullopt;
  }
  switch (key.size()) {
    case 2:
      if (key_is(key, "ts")) return Field::ts;
      break;
    case 3:
      if (key_is(key, "seq")) return Field::seq;
      break;
    case 4:
      if (key_is(key, "path")) return Field::path;
      if (key_is(key, "prev")) return Field::prev;
      if (key_is(key, "kind")) return Field::kind;
      if (key_is(key, "size")) return Field::size;
      break;
    case 5:
      if (key_is(key, "chain")) return Field::chain;
      break;
    case 6:
      if (key_is(key, "sha256")) return Field::sha256;
      if (key_is(key, "reason")) return Field::reason;
      break;
    case 7:
      if (key_is(key, "silence")) return Field::silence;
      break;
    case 8:
      if (key_is(key, "corrects")) return Field::corrects;
      if (key_is(key, "unsealed")) return Field::unsealed;
      break;
    case 9:
      if (key_is(key, "backdated")) return Field::backdated;
      if (key_is(key, "namespace")) return Field::name_space;
      if (key_is(key, "witnesses")) return Field::witnesses;
      break;
    case 10:
      if (key_is(key, "claimed_ts")) return Field::claimed_ts;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// How many bytes from p stand for themselves in a text: ASCII from U+0020 on, other than the
// quotation mark and the backslash. Eight at a time while none of the eight needs a look.
std::size_t plain_run(const char* p, std::size_t n) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: as signed bytes, every byte below U+0020 or from 0x80 on is below 0x20.
  const __m128i quote16 = _mm_set1_epi8('"'), slash16 = _mm_set1_epi8('\\'), space16 = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i look =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote16), _mm_cmpeq_epi8(w, slash16)), _mm_cmplt_epi8(w, space16));
    const int mask = _mm_movemask_epi8(look);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t quote = w ^ (ONES * '"');
    const std::uint64_t slash = w ^ (ONES * '\\');
    const std::uint64_t look = ((quote - ONES) & ~quote) | ((slash - ONES) & ~slash) | ((w - ONES * 0x20) & ~w) | w;
    if ((look & HIGH) != 0) break;
    i += 8;
  }
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
    ++i;
  }
  return i;
}

RowKind kind_from(const FieldView& kind) {
  if (!kind.present()) return RowKind::write;
  if (!kind.plain_text()) return RowKind::other;
  const std::string_view k = kind.inner();
  if (k == "correction") return RowKind::correction;
  if (k == "pause") return RowKind::pause;
  if (k == "resume") return RowKind::resume;
  if (k == "heartbeat") return RowKind::heartbeat;
  if (k == "adopted") return RowKind::adopted;
  if (k == "synced") return RowKind::synced;
  if (k == "removed") return RowKind::removed;
  if (k == "write") return RowKind::write;
  return RowKind::other;
}

bool hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
int lower_hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

// One pass over a line, accepting only the store text form.
class RowReaderCore {
 public:
  RowReaderCore(std::string_view line, NumberRule numbers, OtherMembers* others = nullptr)
      : s_(line), numbers_(numbers), others_(others) {}

  // Reads the line into view, in place; false (view then holds nothing of use) for a line
  // not in the form.
  bool row_into(RowView& view) {
    view.clear();
    view.text_ = s_;
    if (s_.empty() || s_[0] != '{') return false;
    std::uint64_t quotes[QUOTE_WORDS];
    if (mark_quotes(quotes)) quotes_ = quotes;
    i_ = 1;
    std::string_view last_key;
    bool first = true;
    bool chain_seen = false, chain_first = false;
    if (at('}')) {
      ++i_;
    } else {
      while (true) {
        const std::size_t member_at = i_;
        std::string_view key;
        if (!read_key(key)) return false;
        if (!first && !in_order(last_key, key)) return false;
        if (!at(':')) return false;
        ++i_;
        const std::size_t value_at = i_;
        ValueType type;
        bool escaped = false;
        if (!value(type, escaped, 1)) return false;
        const std::optional<Field> known = known_field(key);
        if (known)
          view.fields_[static_cast<std::size_t>(*known)] = FieldView(span(value_at, i_), type, escaped);
        else if (others_ != nullptr)
          others_->member(key, FieldView(span(value_at, i_), type, escaped));
        ++view.members_;
        if (known == Field::chain) {
          chain_seen = true;
          chain_first = first;
          // With a member before it, the comma before it goes with it.
          view.chain_from_ = first ? member_at : member_at - 1;
          view.chain_to_ = i_;
        }
        last_key = key;
        first = false;
        if (at(',')) {
          ++i_;
          // The first member's comma after it goes with it instead.
          if (chain_seen && chain_first && view.chain_to_ + 1 == i_) view.chain_to_ = i_;
          continue;
        }
        if (at('}')) {
          ++i_;
          break;
        }
        return false;
      }
    }
    if (i_ != s_.size()) return false;
    if (!chain_seen) {
      view.chain_from_ = s_.size();
      view.chain_to_ = s_.size();
    }
    view.kind_ = kind_from(view[Field::kind]);
    if (const FieldView& ts = view[Field::ts]; ts.plain_text()) view.when_ = read_ts(ts.inner());
    return true;
  }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  // The bytes [from, to) of the line, both inside it.
  std::string_view span(std::size_t from, std::size_t to) const {
    return std::string_view(s_.data() + from, to - from);
  }

  // A key. In a line, only a key with no escape (a key with one goes to the general reader,
  // which orders keys by what they stand for); in the store's own writing of a row, any key,
  // already in order.
  bool read_key(std::string_view& key) {
    const std::size_t from = i_;
    bool escaped = false;
    if (!text(escaped) || (escaped && numbers_ != NumberRule::any)) return false;
    key = span(from + 1, i_ - 1);
    return true;
  }
  bool in_order(std::string_view last, std::string_view key) const {
    if (numbers_ == NumberRule::any) return true;
    // Keys are short and mostly differ early: compared here byte by byte, without a call.
    const std::size_t n = std::min(last.size(), key.size());
    for (std::size_t k = 0; k < n; ++k)
      if (last[k] != key[k]) return static_cast<unsigned char>(last[k]) < static_cast<unsigned char>(key[k]);
    return last.size() < key.size();
  }

  bool value(ValueType& type, bool& escaped, int depth) {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    switch (c) {
      case '"':
        type = ValueType::text;
        return text(escaped);
      case '{':
        type = ValueType::object;
        return object(depth + 1);
      case '[':
        type = ValueType::list;
        return list(depth + 1);
      case 't':
        type = ValueType::boolean;
        return word("true");
      case 'f':
        type = ValueType::boolean;
        return word("false");
      case 'n':
        type = ValueType::null;
        return word("null");
      default:
        type = ValueType::number;
        return number();
    }
  }

  bool word(std::string_view w) {
    if (s_.size() - i_ < w.size() || std::memcmp(s_.data() + i_, w.data(), w.size()) != 0) return false;
    i_ += w.size();
    return true;
  }

  bool text(bool& escaped) {
    if (!at('"')) return false;
    ++i_;
    const std::size_t n = s_.size();
    if (quotes_ != nullptr) {
      // Every byte of the line stands for itself: the text ends at the next quotation mark.
      std::size_t word = i_ >> 6;
      std::uint64_t bits = quotes_[word] & (~std::uint64_t{0} << (i_ & 63));
      while (bits == 0) {
        if (++word >= (n + 63) / 64) return false;
        bits = quotes_[word];
      }
      i_ = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)) + 1;
      return true;
    }
    while (i_ < n) {
      i_ += plain_run(s_.data() + i_, n - i_);
      if (i_ >= n) break;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (i_ + 1 >= n) return false;
        const char e = s_[i_ + 1];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          i_ += 2;
          continue;
        }
        // Only U+0000..U+001F without a short form are written as \u00xx, in lower case.
        if (e != 'u' || i_ + 6 > n || s_[i_ + 2] != '0' || s_[i_ + 3] != '0') return false;
        const char h = s_[i_ + 4], l = s_[i_ + 5];
        if ((h != '0' && h != '1') || !hex_lower(l)) return false;
        const int v = lower_hex_value(h) * 16 + lower_hex_value(l);
        if (v == '\b' || v == '\f' || v == '\n' || v == '\r' || v == '\t') return false;
        i_ += 6;
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      std::size_t k = i_;
      const std::int32_t cp = next_code_point(s_, k);
      if (cp < 0 || is_surrogate(cp)) return false;
      i_ = k;
    }
    return false;
  }

  bool number() {
    const std::size_t n = s_.size();
    bool negative = false;
    if (at('-')) {
      negative = true;
      ++i_;
    }
    if (i_ >= n || s_[i_] < '0' || s_[i_] > '9') return false;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < n && s_[i_] >= '0' && s_[i_] <= '9') return false;  // a leading zero
    } else {
      while (i_ < n && s_[i_] >= '0' && s_[i_] <= '9') {
        const auto d = static_cast<std::uint64_t>(s_[i_] - '0');
        if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
        magnitude = magnitude * 10 + d;
        ++i_;
      }
    }
    const bool fraction = at('.') || at('e') || at('E');
    if (!fraction) {
      if (overflow) return false;
      if (negative && magnitude == 0) return false;                                         // "-0"
      if (negative && magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;  // below int64
      return true;
    }
    if (numbers_ != NumberRule::any) return false;
    if (at('.')) {
      ++i_;
      if (i_ >= n || s_[i_] < '0' || s_[i_] > '9') return false;
      while (i_ < n && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (i_ >= n || s_[i_] < '0' || s_[i_] > '9') return false;
      while (i_ < n && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    return true;
  }

  bool object(int depth) {
    if (depth > (numbers_ == NumberRule::any ? MAX_WRITTEN_DEPTH : MAX_FAST_DEPTH)) return false;
    ++i_;  // '{'
    if (at('}')) {
      ++i_;
      return true;
    }
    std::string_view last_key;
    bool first = true;
    while (true) {
      std::string_view key;
      if (!read_key(key)) return false;
      if (!first && !in_order(last_key, key)) return false;
      if (!at(':')) return false;
      ++i_;
      ValueType type;
      bool escaped = false;
      if (!value(type, escaped, depth)) return false;
      last_key = key;
      first = false;
      if (at(',')) {
        ++i_;
        continue;
      }
      if (at('}')) {
        ++i_;
        return true;
      }
      return false;
    }
  }

  bool list(int depth) {
    if (depth > (numbers_ == NumberRule::any ? MAX_WRITTEN_DEPTH : MAX_FAST_DEPTH)) return false;
    ++i_;  // '['
    if (at(']')) {
      ++i_;
      return true;
    }
    while (true) {
      ValueType type;
      bool escaped = false;
      if (!value(type, escaped, depth)) return false;
      if (at(',')) {
        ++i_;
        continue;
      }
      if (at(']')) {
        ++i_;
        return true;
      }
      return false;
    }
  }

  // Lines up to this long are looked at whole before they are read (mark_quotes).
  static constexpr std::size_t QUOTE_WORDS = 32;

  // Where a line holds only bytes that stand for themselves in a text (ASCII from U+0020 on,
  // no backslash), marks each quotation mark as one bit of quotes, and says so; then every
  // text is read by finding the next mark, with nothing to check inside it. Sixteen bytes at
  // a time, with SSE2; without it, or for a longer line or one with any other byte, false.
  bool mark_quotes(std::uint64_t* quotes) const {
#if defined(__SSE2__)
    const std::size_t n = s_.size();
    if (n > QUOTE_WORDS * 64) return false;
    const __m128i quote16 = _mm_set1_epi8('"'), slash16 = _mm_set1_epi8('\\'), space16 = _mm_set1_epi8(0x20);
    __m128i odd = _mm_setzero_si128();
    for (std::size_t w = 0; w * 64 < n; ++w) {
      std::uint64_t bits = 0;
      for (std::size_t b = 0; b < 4; ++b) {
        const std::size_t at = w * 64 + b * 16;
        if (at >= n) break;
        __m128i v;
        unsigned shift = 0;  // bytes of v before at
        if (at + 16 <= n) {
          v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + at));
        } else if (n >= 16) {
          // The line's last sixteen bytes, some of them looked at already; a copy of the few
          // left would cost more than looking at them twice.
          shift = static_cast<unsigned>(at - (n - 16));
          v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + n - 16));
        } else {
          alignas(16) char last[16];
          std::memset(last, ' ', sizeof last);
          std::memcpy(last, s_.data() + at, n - at);
          v = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
        }
        // As signed bytes, every byte below U+0020 or from 0x80 on is below 0x20.
        odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(v, slash16), _mm_cmplt_epi8(v, space16)));
        bits |=
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote16))) >> shift)
            << (b * 16);
      }
      quotes[w] = bits;
    }
    return _mm_movemask_epi8(odd) == 0;
#else
    (void)quotes;
    return false;
#endif
  }

  std::string_view s_;
  NumberRule numbers_;
  OtherMembers* others_;
  std::size_t i_ = 0;
  const std::uint64_t* quotes_ = nullptr;  // mark_quotes' marks, when the line has them
};

std::string_view kind_word(RowKind kind) {
  switch (kind) {
    case RowKind::write:
      return "write";
    case RowKind::correction:
      return "correction";
    case RowKind::pause:
      return "pause";
    case RowKind::resume:
      return "resume";
    case RowKind::heartbeat:
      return "heartbeat";
    case RowKind::adopted:
      return "adopted";
    case RowKind::synced:
      return "synced";
    case RowKind::removed:
      return "removed";
    case RowKind::other:
      break;
  }
  return {};
}

bool is_note_kind(RowKind kind) {
  return kind == RowKind::write || kind == RowKind::correction || kind == RowKind::adopted || kind == RowKind::synced ||
         kind == RowKind::removed;
}

std::string_view field_key(Field field) { return FIELD_KEYS[static_cast<std::size_t>(field)]; }

std::string FieldView::text() const {
  if (type_ != ValueType::text) throw std::logic_error("a field read as text is not text");
  const std::string_view in = inner();
  if (!escaped_) return std::string(in);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out.push_back(in[i]);
      continue;
    }
    const char e = in[++i];
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        out.push_back(static_cast<char>(lower_hex_value(in[i + 3]) * 16 + lower_hex_value(in[i + 4])));
        i += 4;
        break;
      default:  // '"' and '\\'
        out.push_back(e);
    }
  }
  return out;
}

bool FieldView::text_is(std::string_view s) const {
  if (type_ != ValueType::text) return false;
  if (!escaped_) return inner() == s;
  return text() == s;
}

bool FieldView::whole() const {
  if (type_ != ValueType::number) return false;
  // A few bytes: looked at one by one, which costs less than a search per character.
  for (const char c : raw_)
    if (c == '.' || c == 'e' || c == 'E') return false;
  return true;
}

std::optional<std::int64_t> FieldView::as_int64() const {
  if (!whole()) return std::nullopt;
  std::size_t i = 0;
  const bool negative = raw_[0] == '-';
  if (negative) i = 1;
  std::uint64_t magnitude = 0;
  for (; i < raw_.size(); ++i) magnitude = magnitude * 10 + static_cast<std::uint64_t>(raw_[i] - '0');
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

bool FieldView::truthy() const {
  switch (type_) {
    case ValueType::absent:
    case ValueType::null:
      return false;
    case ValueType::boolean:
      return raw_ == "true";
    case ValueType::text:
      return raw_.size() > 2;
    case ValueType::object:
    case ValueType::list:
      return raw_.size() > 2;
    case ValueType::number:
      if (whole()) return raw_ != "0";
      return json().get<double>() != 0.0;
  }
  return true;
}

Json FieldView::json() const {
  if (!present()) return Json();
  // The common values made directly, as the JSON library reads them: a text without escapes
  // (the reader has checked its bytes), and a whole number short enough that it cannot
  // overflow, unsigned unless negative.
  if (plain_text()) return Json(std::string(inner()));
  if (type_ == ValueType::number && raw_.size() <= 18 && whole()) {
    std::uint64_t magnitude = 0;
    const bool negative = raw_[0] == '-';
    for (std::size_t i = negative ? 1 : 0; i < raw_.size(); ++i)
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(raw_[i] - '0');
    if (negative) return Json(static_cast<std::int64_t>(0 - static_cast<std::int64_t>(magnitude)));
    return Json(magnitude);
  }
  return Json::parse(raw_);
}

std::string RowView::text_without_chain() const {
  std::string out;
  out.reserve(text_.size());
  out.append(before_chain());
  out.append(after_chain());
  return out;
}

Json RowView::json() const { return Json::parse(text_); }

std::optional<RowView> read_fixed_row(std::string_view line, NumberRule numbers) {
  std::optional<RowView> view(std::in_place);
  if (!RowReaderCore(line, numbers).row_into(*view)) view.reset();
  return view;
}

bool read_fixed_row_into(std::string_view line, RowView& view, NumberRule numbers, OtherMembers* others) {
  return RowReaderCore(line, numbers, others).row_into(view);
}

OwnedRow::OwnedRow(const Json& row) : text_(row.is_object() ? canonical(row) : std::string("{}")), view_(remake()) {}

RowView OwnedRow::remake() const {
  std::optional<RowView> v = read_fixed_row(text_, NumberRule::any);
  if (!v) throw std::logic_error("the text form of a row does not read back as one");
  return *v;
}

}  // namespace seal
