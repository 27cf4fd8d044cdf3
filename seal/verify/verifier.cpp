/*
 * Turns ledger rows into findings by taking each row through two halves that write to separate
 * members. One half checks time order, chain links, seq and silence and files rows by day; the
 * other follows note state, windows and each note's newest row. In either half a plain row first
 * tries a short path that works from ready-made facts, and falls back to the full passes when the
 * carried state doesn't allow it. Rows must arrive in index order, since each is judged against
 * what earlier ones left behind. Results are gathered from copies, so feeding can go on
 * afterwards.
 */
#include "seal/verify/verifier.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "seal/ledger/timestamp.h"
#include "seal/store/day_folds.h"

namespace seal {

namespace {
constexpr std::size_t TS_CHARS = 27, CHAIN_CHARS = 32;

// Whether text a sorts before text b, both of n bytes; eight bytes at a time, read as
// big-endian numbers, which compare as the bytes do.
template <std::size_t N>
bool before_bytes(const char* a, const char* b) {
  std::size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // A little-endian load puts the first character in the lowest byte; the swap makes it the
    // highest, so comparing the numbers compares the earliest differing character first.
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
  }
  // With 27 characters, three rounds of eight cover 24 and this loop compares the last three.
  for (; i < N; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return false;
}

bool earlier_ts(std::string_view t, const std::string& last) {
  // Only the length of last is tested here, so t must already hold at least 27 characters.
  if (last.size() == TS_CHARS) return before_bytes<TS_CHARS>(t.data(), last.data());
  return t < last;
}

bool same_text(std::string_view a, const std::string& b) {
  if (a.size() == CHAIN_CHARS && b.size() == CHAIN_CHARS)
    return std::memcmp(a.data(), b.data(), CHAIN_CHARS) == 0;  // of a size the compiler knows: no call
  return a == b;
}

// A field as found, kept in the room the kept value already has when both are text.
void keep_found(Json& kept, const FieldView& value) {
  if (value.plain_text() && kept.is_string())
    kept.get_ref<std::string&>().assign(value.inner());
  else
    kept = value.json();
}
}  // namespace

Verifier::Verifier(std::optional<std::int64_t> cadence) : cadence_(cadence), limit_(cadence) {}

// Leaves out slots_ and both indexes on purpose: a slot holds pointers into the source's maps, so
// a copied slot would make the copy write into the original.
Verifier::Verifier(const Verifier& o)
    : cadence_(o.cadence_),
      count_(o.count_),
      carry_(o.carry_),
      limit_(o.limit_),
      rows_found_(o.rows_found_),
      seq_found_(o.seq_found_),
      state_found_(o.state_found_),
      gap_found_(o.gap_found_),
      switch_(o.switch_),
      last_(o.last_),
      days_(o.days_) {}

Verifier Verifier::carried(std::optional<std::int64_t> cadence, std::int64_t count, const Json& state, NoteTips last,
                           Days days, std::optional<SwitchPass> switch_pass) {
  Verifier v(cadence);
  v.count_ = count;
  v.carry_ = carry_from_json(state);
  v.last_ = std::move(last);
  v.days_ = std::move(days);
  if (switch_pass) v.switch_ = std::move(*switch_pass);
  return v;
}

void Verifier::feed(std::span<const LedgerLine> rows, const std::set<std::int64_t>& odd, std::int64_t start,
                    std::span<const std::optional<std::string>> chains) {
  // With count_ at 5, a start of 7 throws before any row is touched.
  if (start != count_)
    throw std::invalid_argument("rows fed out of turn: " + std::to_string(start) + " after " + std::to_string(count_));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // chains may be shorter than rows or have empty entries; such a row goes on with no computed
    // chain.
    const std::string* chain = k < chains.size() && chains[k] ? &*chains[k] : nullptr;
    // An unreadable line still goes through as an empty row, so it takes up an index and later
    // rows keep theirs. count_ moves on with each row, which makes it the right key into odd.
    if (rows[k].row)
      feed_view(rows[k].row->view(), !odd.count(count_),
                chain ? std::optional<std::string_view>(*chain) : std::nullopt);
    else
      feed_one(Json(), !odd.count(count_), chain, true);
  }
}

void Verifier::feed_one(const Row& row, bool fixed, const std::string* chain, bool unreadable) {
  const OwnedRow owned(row);
  feed_view(owned.view(), fixed, chain ? std::optional<std::string_view>(*chain) : std::nullopt, unreadable);
}

void Verifier::feed_view(const RowView& row, bool fixed, std::optional<std::string_view> chain, bool unreadable,
                         bool sound_alone, const PlainRow* plain) {
  // Both halves must see the same index, so the count rises only after the second.
  for (int half = 0; half < HALVES; ++half) feed_half(half, count_, row, fixed, chain, unreadable, sound_alone, plain);
  ++count_;
}

// All tests come before the first write, because a false return sends the same row to the full
// passes, which must find the carried state as the previous row left it.
bool Verifier::plain_first(std::int64_t i, const PlainRow& p) {
  RowsCarry& rows = carry_.rows;
  SeqCarry& seq = carry_.seq;
  const std::string_view t(p.ts, TS_CHARS);
  // An earlier time, a broken chain or a seq off from the rows before: the full passes say so.
  if (rows.last_ts && earlier_ts(t, rows.last_ts->second)) return false;
  // A null want means there is nothing to match. Otherwise this row's prev must equal the chain
  // stored from the row before.
  if (!rows.want.is_null() && !(rows.want.is_string() && same_text(p.prev, rows.want.get_ref<const std::string&>())))
    return false;
  if (seq.unreadable > 0 || seq_offset(p.seq, i) != seq.offset) return false;
  if (rows.last_ts) {
    rows.last_ts->first = i;
    rows.last_ts->second.assign(t);
  } else {
    rows.last_ts.emplace(i, std::string(t));
  }
  if (rows.want.is_string())
    rows.want.get_ref<std::string&>().assign(p.chain, CHAIN_CHARS);
  else
    rows.want = std::string(p.chain, CHAIN_CHARS);
  // seq_step doesn't run for a row accepted here, so an open run's count of following rows is kept
  // up by hand.
  if (seq.run) ++seq.run->after;
  GapFacts gap;
  gap.kind = p.kind;
  gap.ts = t;
  gap.at = Moment(std::chrono::microseconds(p.at));
  gap.by_beats = p.by_beats;
  gap_step(carry_.gap, i, gap, limit_, gap_found_);
  days_.add(i, t.substr(0, 10), std::string_view(p.chain, CHAIN_CHARS));
  return true;
}

bool Verifier::plain_second(std::int64_t i, const PlainRow& p) {
  StateCarry& state = carry_.state;
  const bool note = p.kind != RowKind::heartbeat;
  // Inside a pause a plain write has the wrong mark and a heartbeat is out of place; a note
  // waiting to be sealed again may be this one: the full passes judge those.
  if (state.paused || (note && !state.waiting.empty())) return false;
  const std::string_view t(p.ts, TS_CHARS);
  const std::string_view chain(p.chain, CHAIN_CHARS);
  if (note) {
    // The row's ready-made hash serves all three look-ups. A null pointer in a slot means that map
    // has no entry for the path yet.
    NoteSlot* slot = slot_index_.find_hashed(slots_, p.path, p.hash);
    if (slot == nullptr)
      slot = &slot_index_.add(slots_, p.path,
                              NoteSlot{state.chain_index.find_hashed(state.last_chain, p.path, p.hash),
                                       tip_index_.find_hashed(last_, p.path, p.hash)});
    // A correction must name the note's newest row; one that does not is for the full pass.
    // (The slot made above is the one it would make.)
    if (p.kind == RowKind::correction && (slot->chain == nullptr || !slot->chain->is_string() ||
                                          !same_text(p.corrects, slot->chain->get_ref<const std::string&>())))
      return false;
    state.adopting = false;
    if (slot->chain != nullptr) {
      if (slot->chain->is_string())
        slot->chain->get_ref<std::string&>().assign(chain);
      else
        *slot->chain = std::string(chain);
    } else {
      slot->chain = &state.chain_index.add(state.last_chain, p.path, Json(std::string(chain)));
    }
    if (carry_.windows.open) ++carry_.windows.open->writes;
    // last_ is a std::map, whose entries stay in place as others are added, so the slot can keep
    // this pointer for later rows.
    if (slot->tip == nullptr) slot->tip = &tip_index_.add(last_, p.path, NoteTip{});
    NoteTip& tip = *slot->tip;
    tip.index = i;
    keep_found(tip.sha256, p.sha256);
    keep_found(tip.size, p.size);
    // The entry is reused from row to row, so flags set by an earlier row must be cleared.
    tip.unsealed = false;
    tip.synced = false;
    tip.removed = false;
  } else if (state.adopted_seen) {
    state.adopting = false;
  }
  return true;
}

void Verifier::feed_half(int half, std::int64_t index, const RowView& row, bool fixed,
                         std::optional<std::string_view> chain, bool unreadable, bool sound_alone,
                         const PlainRow* plain) {
  // The fallback is per half: one may finish here while the other runs its full passes for the
  // same row.
  if (plain != nullptr && (half == 0 ? plain_first(index, *plain) : plain_second(index, *plain))) return;
  if (half == 0) {
    const FedRow fed{index, row, fixed, chain, nullptr, unreadable, sound_alone};
    row_step(carry_.rows, fed, rows_found_);
    seq_step(carry_.seq, fed, seq_found_);
    // Rows with neither field skip the switch pass, and with it the cost of building their JSON.
    if (row.has(Field::name_space) || row.has(Field::witnesses)) switch_.row(index, row.json());
    gap_step(carry_.gap, fed, limit_, gap_found_);
    add_to_day(index, row);
    return;
  }
  // A note row's path, looked up once for the state pass and the note's newest row both.
  const bool note = !unreadable && row.note();
  // Must outlive p, which points into it when the path isn't plain text and had to be decoded.
  std::string decoded;
  std::string_view p;
  NoteSlot* slot = nullptr;
  if (note) {
    const FieldView& path = row[Field::path];
    if (!path.plain_text()) decoded = path.text();
    p = path.plain_text() ? path.inner() : std::string_view(decoded);
    slot = slot_index_.find(slots_, p);
    if (slot == nullptr)
      slot = &slot_index_.add(
          slots_, p, NoteSlot{carry_.state.chain_index.find(carry_.state.last_chain, p), tip_index_.find(last_, p)});
  }
  const FedRow fed{index, row, fixed, chain, slot, unreadable};
  state_step(carry_.state, fed, state_found_);
  windows_step(carry_.windows, fed);
  if (note) {
    const RowKind kind = row.kind();
    // The key is copied only for a note met for the first time.
    if (slot->tip == nullptr) slot->tip = &tip_index_.add(last_, p, NoteTip{});
    NoteTip& tip = *slot->tip;
    tip.index = index;
    keep_found(tip.sha256, row[Field::sha256]);
    keep_found(tip.size, row[Field::size]);
    tip.unsealed = row[Field::unsealed].truthy();
    tip.synced = kind == RowKind::synced;
    tip.removed = kind == RowKind::removed;
  }
}

void Verifier::add_to_day(std::int64_t index, const RowView& row) {
  const FieldView& ts = row[Field::ts];
  // A row without a valid time belongs to no day and is left out of the digests.
  if (row.ts_moment()) {
    const FieldView& chain_field = row[Field::chain];
    if (chain_field.is_text()) {
      if (chain_field.plain_text())
        days_.add(index, ts.inner().substr(0, 10), chain_field.inner());
      else
        days_.add(index, ts.inner().substr(0, 10), chain_field.text());
    } else {
      // With no chain text to add, the day is given the whole row instead.
      days_.add(index, row.json());
    }
  }
}

Json Verifier::state() const { return to_json(carry_); }

VerifierResult Verifier::result(const std::optional<Row>& tail, bool tail_unreadable) const {
  if (tail) {
    // The inner result() call passes no tail, so this goes one level deep. tail_unreadable counts
    // only when a tail is given.
    Verifier copy(*this);
    copy.feed_one(*tail, false, nullptr, tail_unreadable);
    return copy.result();
  }
  return gathered(true);
}

VerifierResult Verifier::result_without_tips() const { return gathered(false); }

VerifierResult Verifier::gathered(bool with_tips) const {
  VerifierResult r;
  r.rows = rows_found_;
  Problems seq = seq_found_;
  // Stable, so findings at the same index keep the order they were found in.
  std::stable_sort(seq.begin(), seq.end(), [](const Problem& a, const Problem& b) { return a.index < b.index; });
  // Finishing works on a copy, leaving a run that is still open in carry_ for rows fed later. What
  // it adds comes after the sort and so stays at the end of the seq findings.
  SeqCarry open = carry_.seq;
  seq_finish(open, seq);
  r.rows.insert(r.rows.end(), seq.begin(), seq.end());
  r.rows.insert(r.rows.end(), state_found_.begin(), state_found_.end());
  r.rows.insert(r.rows.end(), gap_found_.begin(), gap_found_.end());
  const Problems& sw = switch_.problems;
  r.rows.insert(r.rows.end(), sw.begin(), sw.end());
  r.windows = windows_of(carry_.windows);
  if (with_tips) r.last = last_;
  r.days = days_;
  r.size = count_;
  r.waiting = carry_.state.waiting;
  return r;
}

}  // namespace seal
