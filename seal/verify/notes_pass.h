#pragma once
// The ledger read for what the notes adapter asks and nothing more: each note's newest note
// row (NoteTable), the unsealed windows, and the notes still waiting for a correction of an
// edit made while paused. Finds of these exactly what the verifier's note state, windows and
// newest rows find over the same rows; it judges nothing, so it keeps no chain and makes no
// problem. A row of a note already met allocates nothing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "seal/ledger/row_view.h"
#include "seal/verify/note_table.h"
#include "seal/verify/row_passes.h"

namespace seal {

class NotesPass {
 public:
  // The next row in turn; unreadable: the line is not a row, and row is not looked at.
  void take(const RowView& row, bool unreadable);
  // The same for a row already parsed (a line read whole, a cut-off last line).
  void take_row(const Row& row, bool unreadable);
  std::int64_t count() const { return count_; }

  const NoteTable& notes() const { return notes_; }
  // The closed windows in order, then the open one.
  std::vector<Window> windows() const { return windows_of(windows_); }
  // note path -> the index of its unsealed row not yet followed by a row of its own that is
  // not synced.
  const std::map<std::string, std::int64_t>& waiting() const { return waiting_; }

 private:
  std::int64_t count_ = 0;
  NoteTable notes_;
  WindowsCarry windows_;
  std::map<std::string, std::int64_t> waiting_;
};

}  // namespace seal
