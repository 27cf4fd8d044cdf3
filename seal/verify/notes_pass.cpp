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
  // As the note state pass: a synced row leaves the waiting notes as they are.
  if (kind != RowKind::synced) wait_step(waiting_, p, index, unsealed);
}

void NotesPass::take_row(const Row& row, bool unreadable) {
  if (unreadable) {
    take(RowView(), true);
    return;
  }
  const OwnedRow owned(row);
  take(owned.view(), false);
}

}  // namespace seal
