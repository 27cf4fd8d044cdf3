#include "seal/ledger/plain_row.h"

#include <cstring>

#include "seal/ledger/ledger_row.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace seal {

bool already_clean(std::string_view path) {
  if (path.empty()) return false;
  std::size_t part = 0;
  bool first = true;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const char c = i < path.size() ? path[i] : '/';
    if (c == '/') {
      const std::size_t n = i - part;
      if (n == 0 || (n == 1 && path[part] == '.') || (n == 2 && path[part] == '.' && path[part + 1] == '.'))
        return false;
      first = false;
      part = i + 1;
    } else if (c == ':' && first) {
      return false;
    }
  }
  return true;
}

namespace {

// The byte by byte judgement, for a path the quick look below cannot clear.
bool clean_by_bytes(std::string_view path) { return already_clean(path) && path.find('\\') == std::string_view::npos; }

}  // namespace

bool plainly_clean_path(std::string_view path) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a path with no backslash, no slash at either end or beside
  // another, no dot just after a slash or at the start (so no "." or ".." part), and no colon
  // before its first slash is clean. Anything else is looked at byte by byte.
  const std::size_t n = path.size();
  if (n == 0 || path[0] == '/' || path[n - 1] == '/') return clean_by_bytes(path);
  const __m128i slash16 = _mm_set1_epi8('/'), back16 = _mm_set1_epi8('\\'), dot16 = _mm_set1_epi8('.'),
                colon16 = _mm_set1_epi8(':');
  unsigned carry = 1;  // the byte before the first counts as a slash: a dot may not open the path
  bool slash_seen = false;
  for (std::size_t i = 0; i < n; i += 16) {
    __m128i w;
    if (i + 16 <= n) {
      w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + i));
    } else {
      alignas(16) char last[16] = {};
      std::memcpy(last, path.data() + i, n - i);
      w = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    }
    const auto slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, slash16)));
    const auto dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, dot16)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, back16)) != 0) return false;
    const unsigned after_slash = ((slashes << 1) | carry) & 0xffffu;
    if ((slashes & after_slash) != 0 || (dots & after_slash) != 0) return clean_by_bytes(path);
    if (!slash_seen) {
      const auto colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, colon16)));
      // A colon before the first slash of the path.
      const unsigned before_slash = slashes == 0 ? 0xffffu : (slashes & (0u - slashes)) - 1u;
      if ((colons & before_slash) != 0) return clean_by_bytes(path);
      slash_seen = slashes != 0;
    }
    carry = (slashes >> 15) & 1u;
  }
  return true;
#else
  return clean_by_bytes(path);
#endif
}

void plain_row(const RowView& row, bool sound, PlainRow& out) {
  out.plain = false;
  if (!sound || !row.ts_moment()) return;
  const RowKind kind = row.kind();
  if (kind != RowKind::write && kind != RowKind::correction && kind != RowKind::heartbeat) return;
  const FieldView& prev = row[Field::prev];
  const FieldView& seq = row[Field::seq];
  if (!prev.plain_text() || !seq.present() || row.has(Field::name_space) || row.has(Field::witnesses) ||
      row[Field::backdated].is_true())
    return;
  const std::optional<std::int64_t> n = seq.as_int64();
  if (!n) return;
  if (kind == RowKind::heartbeat) {
    // Only the fields a heartbeat may carry, and no silence rule but the one there is.
    const FieldView& silence = row[Field::silence];
    const std::size_t known = 5 + (silence.present() ? 1 : 0);  // ts, kind, prev, chain, seq
    if (row.members() != known) return;
    out.by_beats = silence.present();
    if (out.by_beats && !silence.text_is("heartbeats")) return;
  } else {
    const FieldView& path = row[Field::path];
    if (!path.plain_text() || !row.has(Field::sha256) || !row.has(Field::size) || row.has(Field::unsealed) ||
        !plainly_clean_path(path.inner()))
      return;
    if (kind == RowKind::correction) {
      // A correction says why, and names the row it corrects in text the verifier compares.
      const FieldView& corrects = row[Field::corrects];
      if (!corrects.plain_text() || !has_reason(row[Field::reason])) return;
      out.corrects = corrects.inner();
    }
    out.path = path.inner();
    out.hash = path_hash(out.path);
    out.sha256 = row[Field::sha256];
    out.size = row[Field::size];
    out.by_beats = false;
  }
  out.kind = kind;
  out.seq = *n;
  out.at = row.ts_moment()->time_since_epoch().count();
  out.ts = row[Field::ts].inner().data();
  out.prev = prev.inner();
  out.chain = row[Field::chain].inner().data();
  out.plain = true;
}

}  // namespace seal
