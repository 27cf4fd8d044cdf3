#pragma once
// What the notes folder adapter reads of the ledger before it acts: every note's newest row,
// the unsealed windows, the notes still waiting for a correction of an edit made while
// paused, and whether any note row exists at all. Taken from the verifier the store keeps in
// its leaf cache, so an operation parses only the rows added since the last one; a note's
// newest row is read again from the ledger when it is asked for. A store that is not to keep
// the whole read (StoreCore::whole_notes_read off, a program that writes once and ends) is read
// for these alone (NotesPass), with no tree and nothing judged, unless it keeps verify's
// verifier already. Read under the store's lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_value.h"
#include "seal/store/store.h"
#include "seal/verify/note_table.h"
#include "seal/verify/verifier.h"

namespace seal {

class NoteLedger {
 public:
  // From a whole read: tips may be shared with the read that found them, which never changes
  // them afterwards.
  NoteLedger(std::shared_ptr<const NoteTips> tips, std::vector<Window> windows,
             std::map<std::string, std::int64_t> waiting, bool tip_paused,
             std::function<RowValue(std::int64_t)> read_row);
  // From a read for the notes alone: each note's newest row as its table keeps it, shared in
  // the same way.
  NoteLedger(std::shared_ptr<const NoteTable> notes, std::vector<Window> windows,
             std::map<std::string, std::int64_t> waiting, bool tip_paused,
             std::function<RowValue(std::int64_t)> read_row);

  // note path -> what is known of its newest note row; removed notes included. After a read
  // for the notes alone, made on the first ask from each note's newest row read again.
  const NoteTips& tips() const;
  // Each path with a note row, as a view that lasts as long as this object, in no set order.
  template <class Visit>
  void each_path(Visit&& visit) const {
    if (notes_)
      notes_->each([&](std::string_view path, const NoteMarks&) { visit(path); });
    else
      for (const auto& [path, tip] : *tips_) visit(std::string_view(path));
  }
  // The closed windows in order, then the open one (no end).
  const std::vector<Window>& windows() const { return windows_; }

  bool any_note_row() const { return notes_ ? !notes_->empty() : !tips_->empty(); }
  bool window_open() const { return !windows_.empty() && !windows_.back().end; }
  // (index, row) of the note's newest note row, read on the first ask; null for a note with
  // no row.
  const std::pair<std::int64_t, RowValue>* newest_of(const std::string& path) const;
  // In sorted order.
  std::vector<std::string> paths() const;
  // A correction with the note's current bytes would still clear a problem verify reports:
  // its newest row was written unsealed, the store is no longer paused, and the row is not a
  // synced one that the pause's own reason settled.
  bool correction_clears(const std::string& path) const;

 private:
  // What the read found of the note's newest row; none for a note with no row.
  std::optional<NoteMarks> marks_of(std::string_view path) const;

  // One of the two is set, by the read that found them.
  std::shared_ptr<const NoteTips> tips_;
  std::shared_ptr<const NoteTable> notes_;
  std::vector<Window> windows_;
  std::map<std::string, std::int64_t> waiting_;
  bool tip_paused_;  // the last row is a pause row or carries the unsealed mark
  std::function<RowValue(std::int64_t)> read_row_;
  mutable std::map<std::string, std::pair<std::int64_t, RowValue>> read_;
  mutable std::optional<NoteTips> tips_made_;  // tips() after a read for the notes alone
};

// The caller holds the store's lock.
NoteLedger read_note_ledger(StoreCore& store);

// For a store that reads before it takes the lock (StoreCore::read_before_lock) for the notes
// alone: the read read_note_ledger makes, made now without the lock, so that the one under it
// reads only the rows added since. Nothing is answered from it: a read that fails here is
// dropped, and the read under the lock makes every refusal as it would have.
void read_note_ledger_ahead(StoreCore& store);

// The row's "size" and "sha256" are those of the bytes.
bool same_as_row(const RowValue& row, std::string_view bytes);
bool same_as_row(const NoteTip& tip, std::string_view bytes);

}  // namespace seal
