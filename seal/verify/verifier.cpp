#include "seal/verify/verifier.h"

#include <algorithm>
#include <stdexcept>

#include "seal/ledger/timestamp.h"
#include "seal/store/day_folds.h"

namespace seal {

Verifier::Verifier(std::optional<std::int64_t> cadence) : cadence_(cadence), limit_(cadence) {}

Verifier::Verifier(const Verifier& o)
    : cadence_(o.cadence_),
      count_(o.count_),
      notes_only_(o.notes_only_),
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
  if (start != count_)
    throw std::invalid_argument("rows fed out of turn: " + std::to_string(start) + " after " + std::to_string(count_));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string* chain = k < chains.size() && chains[k] ? &*chains[k] : nullptr;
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

namespace {
// A field as found, kept in the room the kept value already has when both are text.
void keep_found(Json& kept, const FieldView& value) {
  if (value.plain_text() && kept.is_string())
    kept.get_ref<std::string&>().assign(value.inner());
  else
    kept = value.json();
}
}  // namespace

void Verifier::feed_view(const RowView& row, bool fixed, std::optional<std::string_view> chain, bool unreadable,
                         bool sound_alone) {
  for (int half = 0; half < HALVES; ++half) feed_half(half, count_, row, fixed, chain, unreadable, sound_alone);
  ++count_;
}

void Verifier::feed_half(int half, std::int64_t index, const RowView& row, bool fixed,
                         std::optional<std::string_view> chain, bool unreadable, bool sound_alone) {
  if (half == 0) {
    if (notes_only_) return;
    const FedRow fed{index, row, fixed, chain, nullptr, unreadable, sound_alone};
    row_step(carry_.rows, fed, rows_found_);
    seq_step(carry_.seq, fed, seq_found_);
    if (row.has(Field::name_space) || row.has(Field::witnesses)) switch_.row(index, row.json());
    return;
  }
  // A note row's path, looked up once for the state pass and the note's newest row both.
  const bool note = !unreadable && row.note();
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
  if (!notes_only_) gap_step(carry_.gap, fed, limit_, gap_found_);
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
  if (notes_only_) return;
  const FieldView& ts = row[Field::ts];
  if (row.ts_moment()) {
    const FieldView& chain_field = row[Field::chain];
    if (chain_field.is_text()) {
      if (chain_field.plain_text())
        days_.add(index, ts.inner().substr(0, 10), chain_field.inner());
      else
        days_.add(index, ts.inner().substr(0, 10), chain_field.text());
    } else {
      days_.add(index, row.json());
    }
  }
}

Json Verifier::state() const { return to_json(carry_); }

VerifierResult Verifier::result(const std::optional<Row>& tail, bool tail_unreadable) const {
  if (tail) {
    Verifier copy(*this);
    copy.feed_one(*tail, false, nullptr, tail_unreadable);
    return copy.result();
  }
  VerifierResult r;
  r.rows = rows_found_;
  Problems seq = seq_found_;
  std::stable_sort(seq.begin(), seq.end(), [](const Problem& a, const Problem& b) { return a.index < b.index; });
  SeqCarry open = carry_.seq;
  seq_finish(open, seq);
  r.rows.insert(r.rows.end(), seq.begin(), seq.end());
  r.rows.insert(r.rows.end(), state_found_.begin(), state_found_.end());
  r.rows.insert(r.rows.end(), gap_found_.begin(), gap_found_.end());
  const Problems& sw = switch_.problems;
  r.rows.insert(r.rows.end(), sw.begin(), sw.end());
  r.windows = windows_of(carry_.windows);
  r.last = last_;
  r.days = days_;
  r.size = count_;
  r.waiting = carry_.state.waiting;
  return r;
}

}  // namespace seal
