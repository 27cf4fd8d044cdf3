// The adapter's write, correct and remove, and the command line's write unless same.
#include "seal/notes/sealed.h"

#include <cerrno>
#include <system_error>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/notes/notes_folder.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/case_key.h"
#include "seal/store/note_path.h"
#include "seal/store/store_layout.h"
#include "seal/verify/note_ledger.h"

namespace seal {
namespace {

bool removed(const RowValue& row) { return row.kind() == RowKind::removed; }

// Every path with a row seen for the case guard of rel, where the ledger's read keeps them:
// no list of them is made.
CaseTwinScan rows_seen(const std::string& rel, const NoteLedger& ledger) {
  // Passes over rel itself, so the note's own rows do not count as another spelling.
  CaseTwinScan scan(rel, true);
  ledger.each_path([&](std::string_view path) { scan.see(path); });
  return scan;
}

// Write, under the lock the caller holds.
std::optional<Row> write_held(StoreCore& store, const StoreCore::Hold& hold, const NotesFolder& folder,
                              const std::string& rel, std::string_view text, bool new_only) {
  // Read under the caller's hold, so the newest row judged below is still the newest when the new
  // one is written.
  const NoteLedger ledger = read_note_ledger(store);
  ResolvedNote resolved;
  // What is resolved here is used again by the alias guard below, which is sound because both run
  // under the same hold.
  folder.path_guard(rel, &resolved);
  folder.case_guard(rel, rows_seen(rel, ledger));
  const auto* newest = ledger.newest_of(rel);
  // A removed note has a newest row too, so new_only refuses it as well: new means never recorded,
  // not merely absent from disk.
  if (new_only && newest)
    throw Refused(rel + ": the note already has a row (row " + std::to_string(newest->first) +
                  "), and this write makes only a new note; nothing was written, correct it with a reason");
  const NoteFile file = folder.read(rel);
  if (!newest) {
    // present and not is_file: a folder or a link at the path also stops a first write.
    if (file.present)
      throw Refused(rel + ": a file is there with no row, run " +
                    (ledger.any_note_row() ? "sync with a reason" : "adopt") +
                    " first so what was there is sealed before it changes");
    folder.alias_guard(rel, &resolved);
    return store.write_locked(hold, rel, text, true);
  }
  const RowValue& last = newest->second;
  const std::string at_row = " (row " + std::to_string(newest->first) + ")";
  // Judged before the texts are compared, or a write of the same text would return with no row and
  // leave the paused write or removal as it was.
  if (ledger.correction_clears(rel))
    throw Refused(rel + (removed(last) ? ": the note was removed while the store was paused" + at_row +
                                             ", and a plain write cannot seal that; correct it with a reason, or "
                                             "remove it again with a reason"
                                       : ": the note was written while the store was paused" + at_row +
                                             ", and a plain write cannot seal that; correct it with a reason"));
  if (removed(last)) {
    if (file.present)
      throw Refused(rel +
                    ": the note was removed, but a file is there again, run sync with a reason first so it is "
                    "sealed before it changes");
    return store.write_locked(hold, rel, text, true);
  }
  // The newest row says the note exists, so a missing file, or a folder in its place, is a change
  // made outside.
  if (!file.is_file())
    throw Refused(rel +
                  ": the file was removed outside the store, restore it, correct it with a reason, or seal the "
                  "removal with remove and a reason");
  // The disk is compared with the last row before the new text is. If the row sealed "A", the disk
  // holds "B" and the caller writes "C", going on would replace "B" with no row to show it was
  // ever there.
  if (!same_as_row(last, *file.bytes))
    throw Refused(rel + ": the file was changed outside the store, run sync to seal that change with a reason first");
  // Nothing to record: the row, the file and the new text all agree, and the empty result tells
  // the caller no row was made.
  if (same_as_row(last, text)) return std::nullopt;
  // Needed only on this branch, since on the other ways to a write nothing was at the path.
  folder.hard_link_guard(rel);
  return store.write_locked(hold, rel, text, true);
}

}  // namespace

SealedNotes::SealedNotes(std::filesystem::path store_root, const std::filesystem::path& notes_dir, Clock clock)
    : SealedNotes(std::make_unique<StoreCore>(std::move(store_root), std::move(clock)), notes_dir) {}

SealedNotes::SealedNotes(std::unique_ptr<StoreCore> own_store, const std::filesystem::path& notes_dir)
    : store(std::move(own_store)), root(store->root), notes(StoreLayout{store->root}.notes()) {
  // Both sides are resolved first, so another spelling of the same folder, such as a relative one,
  // is accepted.
  if (real_path(notes_dir) != real_path(notes))
    throw Refused("the notes folder must be " + notes.string() + ", not " + notes_dir.string() +
                  "; move the folder there once, since the seal never records a folder anywhere else");
}

std::optional<Row> SealedNotes::write(std::string_view relpath, std::string_view text, bool new_only) {
  const std::string rel = note_path(relpath);
  // No file has a name holding a NUL, and the system would look such a name up only up to it,
  // as some other name: the name rule, which refuses it, comes before any look.
  if (rel.find('\0') != std::string::npos) StoreCore::name_usable(rel);
  // Called before the lock is taken and its result is not used here; the decisions rest on the
  // ledger that write_held reads under the hold.
  read_note_ledger_ahead(*store);
  auto hold = store->locked();
  return write_held(*store, hold, NotesFolder(notes, *names), rel, text, new_only);
}

std::optional<Row> SealedNotes::correct(std::string_view relpath, std::string_view text, std::string_view reason,
                                        bool put_back) {
  const std::string rel = note_path(relpath);
  need_reason(reason, "a correction");
  read_note_ledger_ahead(*store);
  auto hold = store->locked();
  const NotesFolder folder(notes, *names);
  const NoteLedger ledger = read_note_ledger(*store);
  const auto* newest = ledger.newest_of(rel);
  if (!newest) throw Refused(rel + ": nothing to correct, the note has no row");
  folder.path_guard(rel);
  folder.case_guard(rel, rows_seen(rel, ledger));
  const NoteFile file = folder.read(rel);
  const RowValue& last = newest->second;
  // Corrects a note that has a row, under one hold from the ledger read to the new row. A file
  // back at a removed note's path has to be sealed by sync first, or its bytes would be replaced
  // unrecorded.
  if (removed(last) && file.present)
    throw Refused(rel + ": the note was removed, but a file is there again, run sync to seal it with a reason first");
  if (file.is_file() && !same_as_row(last, *file.bytes))
    throw Refused(rel + ": the file was changed outside the store, run sync to seal that change with a reason first");
  // A missing file is written again only if the caller asked with put_back, or if the last row is
  // a removal, where its absence is what the record expects.
  if (!file.is_file() && !put_back && !removed(last))
    throw Refused(rel +
                  ": the file was removed outside the store, and this correction does not put it back; restore "
                  "it, or seal the removal with remove and a reason");
  // The same text still makes a row in two cases: the file is missing and is being put back, or
  // the newest row needs a correction to clear it.
  if (file.is_file() && same_as_row(last, text) && !ledger.correction_clears(rel)) return std::nullopt;
  folder.hard_link_guard(rel);
  return store->correct_locked(hold, rel, text, reason, *newest);
}

Row SealedNotes::remove(std::string_view relpath, std::string_view reason) {
  const std::string rel = clean_path(relpath);
  need_reason(reason, "a removal");
  read_note_ledger_ahead(*store);
  auto hold = store->locked();
  const NotesFolder folder(notes, *names);
  const NoteLedger ledger = read_note_ledger(*store);
  const auto* newest = ledger.newest_of(rel);
  if (!newest) throw Refused(rel + ": nothing to remove, the note has no row");
  folder.path_guard(rel);
  const NoteFile file = folder.read(rel);
  // Refused before any row is made, since the delete at the end is meant for a file and a removal
  // row could not be made true.
  if (file.present && !file.is_file())
    throw Refused(rel +
                  ": something that is not a file, such as a folder, is at the note's path; move it out first; "
                  "nothing was written");
  const RowValue& last = newest->second;
  // The row is built and measured by fits before anything is kept, appended or deleted, so a
  // reason too long for a row leaves the store and the file as they were.
  NewRow row(RowKind::removed, store->now_ts());
  row.set("path", rel).set("reason", std::string(reason)).set("corrects", chain_or_null(last));
  fits(row);
  if (removed(last)) {
    if (file.present)
      throw Refused(rel + ": the note was removed, but a file is there again, run sync to seal it with a reason first");
    // A second removal is allowed only where it clears something, as after a removal made while
    // the store was paused; otherwise it would repeat the row before it.
    if (!ledger.correction_clears(rel))
      throw Refused(rel + ": already removed at row " + std::to_string(newest->first));
  } else if (file.is_file()) {
    if (!same_as_row(last, *file.bytes))
      throw Refused(rel +
                    ": the file was changed outside the store, run sync to seal that change with a reason "
                    "before it is removed");
    // The note's last bytes are nowhere else once the file is gone: keep them like any
    // bytes a write replaces.
    store->keep_version_of(hold, rel);
  }
  // The row goes first and the file after it. If the delete fails, the record already says removed
  // and verify reports the file left behind; the other way round, a failure could leave a note
  // gone with no row.
  store->append(hold, row);
  Row written = row.json();
  if (file.present) {
    const std::filesystem::path target = notes / rel;
    // ENOENT counts as done: the file went away by itself after it was read, which is the state
    // wanted.
    if (int e = remove_file_entry(target); e != 0 && e != ENOENT)
      throw Refused(rel + ": the removed row is written, but the file cannot be deleted: " +
                    error_text(std::error_code(e, std::generic_category())) +
                    "; delete it by hand, and until then verify reports FILE_NOT_REMOVED");
    // Deleting changes the folder, not the file, so it is the folder that is synced for the
    // removal to last through a crash.
    sync_folder(target.parent_path());
  }
  return written;
}

std::optional<Row> write_unless_same(StoreCore& store, std::string_view path, std::string_view text,
                                     const std::optional<std::string>& reason, const FolderNames& names) {
  const std::string rel = note_path(path);
  const NotesFolder folder(store.notes, names);
  // No reason means a plain write with all its refusals. An empty reason is still a reason given,
  // so it goes on to need_reason below.
  if (!reason) {
    read_note_ledger_ahead(store);
    auto hold = store.locked();
    return write_held(store, hold, folder, rel, text, false);
  }
  need_reason(*reason, "a correction");
  read_note_ledger_ahead(store);
  auto hold = store.locked();
  const NoteLedger ledger = read_note_ledger(store);
  folder.path_guard(rel);
  folder.case_guard(rel, rows_seen(rel, ledger));
  const auto* newest = ledger.newest_of(rel);
  if (!newest) throw Refused(rel + ": nothing to correct, the note has no row");
  const RowValue& last = newest->second;
  // The same text is skipped only when the file on disk holds it too. With the text "A" sealed in
  // the last row and the file missing, this goes on to the correction.
  if (same_as_row(last, text) && !ledger.correction_clears(rel)) {
    const NoteFile file = folder.read(rel);
    if (file.is_file() && same_as_row(last, *file.bytes)) return std::nullopt;
  }
  folder.hard_link_guard(rel);
  return store.correct_locked(hold, rel, text, *reason, *newest);
}

}  // namespace seal
