#include "seal/verify/note_ledger.h"

#include <memory>
#include <span>
#include <stdexcept>

#include "seal/core/sha256.h"
#include "seal/store/row_reader.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

constexpr const char* NOTES_ONLY_KEY = "notes only";

// The verifier a read for the notes alone feeds: of each row only what the adapter reads,
// with no chain worked out, since nothing it keeps judges one. What it found is handed out
// shared, with no copy of every note's newest row; a later feed then works on a copy of its
// own, so what was handed out never changes.
class NotesOnlyVerifier final : public LineVerifier {
 public:
  NotesOnlyVerifier() : verifier_(std::make_shared<Verifier>()) { verifier_->notes_only(); }
  std::int64_t count() const override { return verifier_->count(); }
  void feed(std::vector<FedLine>& batch, std::int64_t start) override {
    Verifier& verifier = own(start);
    for (const FedLine& line : batch) verifier.feed_one(line.row, !line.odd, nullptr, line.unreadable);
  }
  bool takes_views() const override { return true; }
  void feed_views(std::span<const ViewLine> batch, std::int64_t start) override {
    Verifier& verifier = own(start);
    for (const ViewLine& line : batch) verifier.feed_view(*line.row, !line.odd, std::nullopt, line.unreadable);
  }
  bool wants_chains() const override { return false; }

  std::shared_ptr<const Verifier> shared() const { return verifier_; }

 private:
  Verifier& own(std::int64_t start) {
    if (start != verifier_->count())
      throw std::logic_error("rows fed out of turn: " + std::to_string(start) + " after " +
                             std::to_string(verifier_->count()));
    if (verifier_.use_count() > 1) verifier_ = std::make_shared<Verifier>(*verifier_);
    return *verifier_;
  }

  std::shared_ptr<Verifier> verifier_;
};

// What a read for the notes alone found.
struct NotesRead {
  VerifierResult result;  // last left empty: the notes' newest rows are in tips
  std::shared_ptr<const NoteTips> tips;
  std::shared_ptr<const LeafCache> cache;
};

// The ledger read for the notes alone, through the store's leaf cache. Nothing the write
// refuses or allows depends on what it skips: the tree, the chains and the rows, seq, switch
// and silence passes only make verify's problems and the head.
void notes_only_refresh(StoreCore& store) {
  const VerifierWanted wanted{NOTES_ONLY_KEY, [] { return std::make_unique<NotesOnlyVerifier>(); }, false};
  store.refresh_cache(&wanted);
}

// The same, with what it found; the caller holds the lock.
NotesRead notes_only_read(StoreCore& store) {
  notes_only_refresh(store);
  std::shared_ptr<const LeafCache> cache = store.leaves();
  const auto& kept = dynamic_cast<const NotesOnlyVerifier&>(*cache->checked);
  std::shared_ptr<const Verifier> verifier = kept.shared();
  if (cache->partial) {
    // A cut-off last line is judged on a copy, which owns what it found.
    VerifierResult result = result_with_tail(*verifier, *cache);
    auto tips = std::make_shared<const NoteTips>(std::move(result.last));
    return {std::move(result), std::move(tips), std::move(cache)};
  }
  const NoteTips* tips = &verifier->tips();
  return {verifier->result_without_tips(), std::shared_ptr<const NoteTips>(verifier, tips), std::move(cache)};
}

// Whether the store keeps a verifier of verify's own, which goes on from the rows it read
// before more cheaply than any read from the first byte.
bool keeps_whole_verifier(const StoreCore& store) {
  const auto& cache = store.leaves();
  return cache && cache->checked && cache->checked_key != NOTES_ONLY_KEY;
}

bool same_size_and_digest(const Json& size, const Json& sha, std::string_view bytes) {
  return whole(size) && size.get<std::int64_t>() == static_cast<std::int64_t>(bytes.size()) && sha.is_string() &&
         sha.get_ref<const std::string&>() == sha256_hex(bytes);
}

}  // namespace

NoteLedger::NoteLedger(std::shared_ptr<const NoteTips> tips, std::vector<Window> windows,
                       std::map<std::string, std::int64_t> waiting, bool tip_paused,
                       std::function<RowValue(std::int64_t)> read_row)
    : tips_(std::move(tips)),
      windows_(std::move(windows)),
      waiting_(std::move(waiting)),
      tip_paused_(tip_paused),
      read_row_(std::move(read_row)) {}

const std::pair<std::int64_t, RowValue>* NoteLedger::newest_of(const std::string& path) const {
  auto known = read_.find(path);
  if (known != read_.end()) return &known->second;
  auto tip = tips_->find(path);
  if (tip == tips_->end()) return nullptr;
  return &read_.emplace(path, std::make_pair(tip->second.index, read_row_(tip->second.index))).first->second;
}

std::vector<std::string> NoteLedger::paths() const {
  std::vector<std::string> out;
  out.reserve(tips_->size());
  for (const auto& [path, tip] : *tips_) out.push_back(path);
  return out;
}

bool NoteLedger::correction_clears(const std::string& path) const {
  auto tip = tips_->find(path);
  if (tip == tips_->end() || tip_paused_ || !tip->second.unsealed) return false;
  return !tip->second.synced || waiting_.count(path) != 0;
}

NoteLedger read_note_ledger(StoreCore& store) {
  VerifierResult result;
  std::shared_ptr<const NoteTips> tips;
  std::shared_ptr<const LeafCache> cache;
  if (store.whole_notes_read || keeps_whole_verifier(store)) {
    CheckedLedger checked = checked_ledger_any(store);
    result = std::move(checked.result);
    tips = std::make_shared<const NoteTips>(std::move(result.last));
    cache = std::move(checked.cache);
  } else {
    NotesRead read = notes_only_read(store);
    result = std::move(read.result);
    tips = std::move(read.tips);
    cache = std::move(read.cache);
  }
  auto reader = std::make_shared<RowReader>(store.ledger(), std::move(cache));
  bool tip_paused = false;
  if (result.size > 0) {
    const RowValue last = reader->value(result.size - 1);
    tip_paused = !last.placeholder() && paused_at(last.view());
  }
  return NoteLedger(std::move(tips), std::move(result.windows), std::move(result.waiting), tip_paused,
                    [reader](std::int64_t index) { return reader->value(index); });
}

void read_note_ledger_ahead(StoreCore& store) {
  if (!store.read_before_lock || store.whole_notes_read || keeps_whole_verifier(store)) return;
  try {
    notes_only_refresh(store);
  } catch (...) {
    // Whatever went wrong happens again under the lock, and is answered there.
  }
}

bool same_as_row(const RowValue& row, std::string_view bytes) {
  const FieldView& size = row[Field::size];
  const FieldView& sha = row[Field::sha256];
  if (!size.whole() || !sha.is_text()) return false;
  const std::optional<std::int64_t> n = size.as_int64();
  return n && *n == static_cast<std::int64_t>(bytes.size()) && sha.text_is(sha256_hex(bytes));
}

bool same_as_row(const NoteTip& tip, std::string_view bytes) {
  return same_size_and_digest(tip.size, tip.sha256, bytes);
}

}  // namespace seal
