#include "seal/verify/note_ledger.h"

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>

#include "seal/core/sha256.h"
#include "seal/store/row_reader.h"
#include "seal/verify/notes_pass.h"
#include "seal/verify/verify.h"

namespace seal {
namespace {

constexpr const char* NOTES_ONLY_KEY = "notes only";

// What a read for the notes alone feeds: of each row only what the adapter reads (NotesPass).
// What it found is handed out shared, with no copy; a later feed then works on a copy of its
// own, so what was handed out never changes.
class NotesOnlyVerifier final : public LineVerifier {
 public:
  NotesOnlyVerifier() : pass_(std::make_shared<NotesPass>()) {}
  std::int64_t count() const override { return pass_->count(); }
  void feed(std::vector<FedLine>& batch, std::int64_t start) override {
    NotesPass& pass = own(start);
    for (const FedLine& line : batch) pass.take_row(line.row, line.unreadable);
  }
  bool takes_views() const override { return true; }
  void feed_views(std::span<const ViewLine> batch, std::int64_t start) override {
    NotesPass& pass = own(start);
    for (const ViewLine& line : batch) pass.take(*line.row, line.unreadable);
  }
  bool wants_chains() const override { return false; }

  std::shared_ptr<const NotesPass> shared() const { return pass_; }

 private:
  NotesPass& own(std::int64_t start) {
    if (start != pass_->count())
      throw std::logic_error("rows fed out of turn: " + std::to_string(start) + " after " +
                             std::to_string(pass_->count()));
    if (pass_.use_count() > 1) pass_ = std::make_shared<NotesPass>(*pass_);
    return *pass_;
  }

  std::shared_ptr<NotesPass> pass_;
};

// The ledger read for the notes alone, through the store's leaf cache. Nothing the write
// refuses or allows depends on what it skips: the tree, the chains and the rows, seq, switch
// and silence passes, and the note state's judgements, only make verify's problems and the
// head.
void notes_only_refresh(StoreCore& store) {
  const VerifierWanted wanted{NOTES_ONLY_KEY, [] { return std::make_unique<NotesOnlyVerifier>(); }, false};
  store.refresh_cache(&wanted);
}

// The same, with what it found; the caller holds the lock. A cut-off last line is taken as one
// more row on a copy, which owns what it found.
std::pair<std::shared_ptr<const NotesPass>, std::shared_ptr<const LeafCache>> notes_only_read(StoreCore& store) {
  notes_only_refresh(store);
  std::shared_ptr<const LeafCache> cache = store.leaves();
  std::shared_ptr<const NotesPass> pass = dynamic_cast<const NotesOnlyVerifier&>(*cache->checked).shared();
  if (cache->partial) {
    auto with_tail = std::make_shared<NotesPass>(*pass);
    const LineRead read = parse_line_body(cache->tail);
    with_tail->take_row(read.row, read.placeholder());
    pass = std::move(with_tail);
  }
  return {std::move(pass), std::move(cache)};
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

NoteLedger::NoteLedger(std::shared_ptr<const NoteTable> notes, std::vector<Window> windows,
                       std::map<std::string, std::int64_t> waiting, bool tip_paused,
                       std::function<RowValue(std::int64_t)> read_row)
    : notes_(std::move(notes)),
      windows_(std::move(windows)),
      waiting_(std::move(waiting)),
      tip_paused_(tip_paused),
      read_row_(std::move(read_row)) {}

std::optional<NoteMarks> NoteLedger::marks_of(std::string_view path) const {
  if (notes_) {
    const NoteMarks* marks = notes_->find(path);
    return marks ? std::optional<NoteMarks>(*marks) : std::nullopt;
  }
  auto tip = tips_->find(path);
  if (tip == tips_->end()) return std::nullopt;
  return NoteMarks{tip->second.index, tip->second.unsealed, tip->second.synced, tip->second.removed};
}

const NoteTips& NoteLedger::tips() const {
  if (!notes_) return *tips_;
  if (!tips_made_) {
    // What the verifier keeps of a note's newest row, all of it read from the row alone.
    NoteTips made;
    notes_->each([&](std::string_view path, const NoteMarks& marks) {
      const RowValue row = read_row_(marks.index);
      made.emplace(std::string(path), NoteTip{marks.index, row[Field::sha256].json(), row[Field::size].json(),
                                              marks.unsealed, marks.synced, marks.removed});
    });
    tips_made_ = std::move(made);
  }
  return *tips_made_;
}

const std::pair<std::int64_t, RowValue>* NoteLedger::newest_of(const std::string& path) const {
  auto known = read_.find(path);
  if (known != read_.end()) return &known->second;
  const std::optional<NoteMarks> marks = marks_of(path);
  if (!marks) return nullptr;
  return &read_.emplace(path, std::make_pair(marks->index, read_row_(marks->index))).first->second;
}

std::vector<std::string> NoteLedger::paths() const {
  std::vector<std::string> out;
  out.reserve(notes_ ? notes_->size() : tips_->size());
  each_path([&](std::string_view path) { out.emplace_back(path); });
  if (notes_) std::sort(out.begin(), out.end());
  return out;
}

bool NoteLedger::correction_clears(const std::string& path) const {
  const std::optional<NoteMarks> marks = marks_of(path);
  if (!marks || tip_paused_ || !marks->unsealed) return false;
  return !marks->synced || waiting_.count(path) != 0;
}

NoteLedger read_note_ledger(StoreCore& store) {
  // The rows read again by index, and whether the last row leaves the store paused.
  const auto read_again = [&](std::shared_ptr<const LeafCache> cache, std::int64_t size) {
    auto reader = std::make_shared<RowReader>(store.ledger(), std::move(cache));
    bool tip_paused = false;
    if (size > 0) {
      const RowValue last = reader->value(size - 1);
      tip_paused = !last.placeholder() && paused_at(last.view());
    }
    return std::make_pair(
        std::function<RowValue(std::int64_t)>([reader](std::int64_t index) { return reader->value(index); }),
        tip_paused);
  };
  if (store.whole_notes_read || keeps_whole_verifier(store)) {
    CheckedLedger checked = checked_ledger_any(store);
    VerifierResult& result = checked.result;
    auto [read_row, tip_paused] = read_again(std::move(checked.cache), result.size);
    return NoteLedger(std::make_shared<const NoteTips>(std::move(result.last)), std::move(result.windows),
                      std::move(result.waiting), tip_paused, std::move(read_row));
  }
  auto [pass, cache] = notes_only_read(store);
  auto [read_row, tip_paused] = read_again(std::move(cache), pass->count());
  std::shared_ptr<const NoteTable> notes(pass, &pass->notes());
  return NoteLedger(std::move(notes), pass->windows(), pass->waiting(), tip_paused, std::move(read_row));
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
