// The adapter's sync: list every change made outside the store, or seal them all with a
// reason.
#include <algorithm>
#include <set>

#include "seal/core/problem_codes.h"
#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/notes/notes_folder.h"
#include "seal/notes/sealed.h"
#include "seal/store/note_path.h"
#include "seal/verify/note_ledger.h"

namespace seal {
namespace {

// A note's temporary file is never synced: a write cut off between making it and the rename
// left it, and the next write of that note sets it aside in quarantine/.
std::string no_row_hint(const std::string& rel, const std::string& hint) {
  // The name left after cutting the suffix is the note that the message tells the reader about.
  if (!rel.ends_with(TMP_SUFFIX)) return hint;
  const std::string note = rel.substr(0, rel.size() - std::string_view(TMP_SUFFIX).size());
  return "but it is " + note + "'s temporary file, left by a write that was cut off: the next write of " + note +
         " moves it into quarantine/, or move it aside by hand";
}

using codes::FILE_CHANGED;
using codes::FILE_MISSING;
using codes::FILE_NOT_REMOVED;
using codes::NO_ROW;

struct Change {
  Problem problem;
  // Kept so that the content sealed later is the same content that was compared with the ledger. A
  // file with no row has none here and is read when its row is built.
  std::optional<std::string> bytes;  // what was read for it, when a file was there
  bool sealable = true;
  std::string why;  // why it cannot be sealed
};

Problem problem_of(const char* code, std::string message, const std::string& path,
                   std::optional<std::int64_t> index = std::nullopt) {
  return Problem{std::move(message), index, path, code};
}

}  // namespace

// Builds the list in two passes, first the ledger's newest rows against the files, then the files
// found without a row. The list is narrowed to the given paths, and without a reason it is
// returned there. With one, every guard runs over the whole list before a single append.
SyncResult SealedNotes::sync(const std::optional<std::string>& reason,
                             const std::optional<std::vector<std::string>>& paths) {
  std::optional<std::vector<std::string>> named;
  if (paths) {
    named.emplace();
    // The paths are later matched as plain strings against those of the changes, so they are
    // cleaned first. An empty list selects nothing, while no list at all selects everything.
    for (const auto& p : *paths) named->push_back(clean_path(p));
  }
  auto hold = store->locked();
  const NotesFolder folder(notes, *names);
  const NoteLedger ledger = read_note_ledger(*store);
  const bool paused = ledger.window_open();

  std::vector<Change> changes;
  for (const auto& [rel, tip] : ledger.tips()) {
    // A row whose path breaks the path rules is skipped, so its path is never used to reach a
    // file.
    if (row_path_problem(Json(rel))) continue;
    folder.path_guard(rel);
    NoteFile file = folder.read(rel);
    const std::int64_t index = tip.index;
    const std::string at = std::to_string(index);
    if (tip.removed) {
      // A removed note with nothing at its path is as the ledger says, so there is no change.
      if (!file.present) continue;
      Change c{
          problem_of(FILE_NOT_REMOVED, rel + ": file is there, but its last row (" + at + ") removed it", rel, index),
          file.bytes, true, ""};
      if (!file.is_file()) {
        c.sealable = false;
        c.why = "is not a file, such as a folder, so there is nothing to seal, move it out";
      }
      changes.push_back(std::move(c));
    } else if (!file.is_file()) {
      // This also covers a folder standing where the note was. Sync never seals a removal itself,
      // so the change is listed but blocks sealing.
      changes.push_back({problem_of(FILE_MISSING, rel + ": file is missing, last sealed at row " + at, rel, index),
                         std::nullopt, false, "was removed, restore it, or seal the removal with remove and a reason"});
    } else if (!same_as_row(tip, *file.bytes)) {
      changes.push_back({problem_of(FILE_CHANGED, rel + ": file does not match its last row (" + at + ")", rel, index),
                         file.bytes, true, ""});
    }
  }
  const std::vector<std::string> scanned = folder.scan();
  const std::string hint =
      std::string(paused ? "resume, then " : "") + (ledger.any_note_row() ? "sync it with a reason" : "run adopt");
  for (const auto& rel : scanned)
    if (!ledger.newest_of(rel))
      changes.push_back({problem_of(NO_ROW, rel + ": file has no row in the ledger, " + no_row_hint(rel, hint), rel),
                         std::nullopt, !paused,
                         "has no row, and a file found inside a pause is not sealed, resume and then sync it "
                         "with a reason"});

  if (named) {
    const std::set<std::string> wanted(named->begin(), named->end());
    // Filtering comes before the check for unsealable changes. If a.md was edited and b.md is
    // missing, a sync of everything is refused, but a sync naming a.md alone can go through.
    std::erase_if(changes, [&](const Change& c) { return !wanted.count(*c.problem.path); });
  }
  SyncResult result;
  for (const auto& c : changes) result.changes.push_back(c.problem);
  if (!reason) return result;

  need_reason(*reason, "a sync");
  // A named path without a change is refused, so a mistyped path is not passed over in silence.
  if (named)
    for (const auto& p : *named)
      if (std::none_of(changes.begin(), changes.end(), [&](const Change& c) { return *c.problem.path == p; }))
        throw Refused(p + ": has not changed outside the store, so there is nothing to seal");
  // One unsealable change stops the whole batch. With three of them, the message names the first
  // and adds "and 2 other files too".
  std::vector<const Change*> stuck;
  for (const auto& c : changes)
    if (!c.sealable) stuck.push_back(&c);
  if (!stuck.empty()) {
    const std::size_t others = stuck.size() - 1;
    throw Refused(*stuck.front()->problem.path + ": " + stuck.front()->why +
                  (others == 0   ? ""
                   : others == 1 ? ", and 1 other file too"
                                 : ", and " + std::to_string(others) + " other files too") +
                  "; nothing was sealed");
  }
  // The last window is the open one when the store is paused, so its reason is the one to match.
  if (paused && *reason != ledger.windows().back().reason)
    throw Refused("the store is paused with the reason " + seal::quoted(ledger.windows().back().reason) +
                  "; inside a pause, sync seals outside edits only with that same reason");

  // Only files without a row bring in new names. The other changes are at paths the ledger already
  // holds.
  std::vector<std::string> fresh;
  for (const auto& c : changes)
    if (c.problem.code == NO_ROW) fresh.push_back(*c.problem.path);
  for (const auto& rel : fresh) NotesFolder::can_be_note(rel);
  std::vector<std::string> pool = ledger.paths();
  pool.insert(pool.end(), scanned.begin(), scanned.end());
  NotesFolder::case_twins_guard(fresh, pool);
  for (const auto& c : changes)
    if (c.bytes) folder.hard_link_guard(*c.problem.path);

  std::vector<NewRow> rows;
  for (const auto& c : changes) {
    const std::string& rel = *c.problem.path;
    if (c.problem.code == NO_ROW) {
      rows.push_back(store->note_row(rel, folder.read_found(rel), RowKind::adopted, {{"reason", *reason}}));
      continue;
    }
    // Every change other than NO_ROW came from the ledger's newest rows, so a row is there to be
    // found.
    const RowValue& last = ledger.newest_of(rel)->second;
    // The new row points back to the one it replaces through corrects. Inside a pause it is
    // written as synced and marked unsealed, otherwise as a correction.
    Json extra = {{"reason", *reason}, {"corrects", chain_or_null(last)}};
    if (paused) extra["unsealed"] = true;
    // The bytes are present here: changes recorded without them are either NO_ROW, handled above,
    // or missing files, already refused as unsealable.
    rows.push_back(store->note_row(rel, *c.bytes, paused ? RowKind::synced : RowKind::correction, extra));
  }
  // All rows are checked before the one append, so a row that fails leaves the ledger as it was.
  for (const auto& row : rows) fits(row);
  store->append_all(hold, rows);
  for (const NewRow& row : rows) result.rows.push_back(row.json());
  return result;
}

}  // namespace seal
