#include "seal/verify/notes_pass.h"

namespace seal {

void NotesPass::take(const RowView& row, bool unreadable) {
  const std::int64_t index = count_++;
  if (unreadable) return;
  windows_step(windows_, FedRow{index, row, true, std::nullopt, nullptr, false});
  if (!row.note()) return;
  const RowKind kind = row.kind();
  // The path as the verifier keys it: decoded into a string only when it holds an escape.
  const FieldView& path = row[Field::path];
  std::string decoded;
  if (!path.plain_text()) decoded = path.text();
  const std::string_view p = path.plain_text() ? path.inner() : std::string_view(decoded);
  const bool unsealed = row[Field::unsealed].truthy();
  notes_.at(p, NoteTable::hash_of(p)) = NoteMarks{index, unsealed, kind == RowKind::synced, kind == RowKind::removed};
  // The note state pass: a synced row leaves the waiting notes as they are; any other note
  // row that is unsealed starts its note's wait, unless one is already open, and one that is
  // sealed ends it.
  if (kind == RowKind::synced) return;
  if (unsealed) {
    waiting_.emplace(std::string(p), index);
  } else if (!waiting_.empty()) {
    if (auto w = waiting_.find(std::string(p)); w != waiting_.end()) waiting_.erase(w);
  }
}

}  // namespace seal
