// The adapter's first-time step: seal every file of the notes folder that has no row.
#include <set>

#include "seal/core/quoted.h"
#include "seal/core/refused.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/ledger/namespace_rule.h"
#include "seal/notes/notes_folder.h"
#include "seal/notes/sealed.h"
#include "seal/platform/link_safety.h"
#include "seal/store/first_namespace.h"
#include "seal/store/namespace_rows.h"
#include "seal/verify/note_ledger.h"

namespace seal {
namespace {

// What adopt seals about the namespace: nothing, the name on the first adopted row, or a
// pause and resume that seal (or move) it.
struct NamespacePlan {
  std::optional<NamespaceChoice> seal;
  std::optional<std::string> moved_from;  // the name the store was witnessed under, for a move
  bool believed_same = false;             // the pins and receipts name this very name
};

// Decides what adopt must seal about the namespace before any file is read. An already sealed name
// gives an empty plan. Otherwise the chosen name is compared with the one the pins and receipts
// were made under, and only a name given outright may differ from it.
NamespacePlan plan_namespace(StoreCore& store, const AdoptOptions& options) {
  const auto& given = options.namespace_name;
  if (given && !is_namespace(std::string_view(*given)))
    throw Refused("the namespace " + seal::quoted(*given) +
                  " must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting with a letter "
                  "or digit");
  if (auto sealed = sealed_namespace(store.ledger())) {
    // Giving the sealed name again is harmless and changes nothing, but another name is refused
    // here rather than treated as a move.
    if (given && *given != sealed->name)
      throw Refused("the store sealed its namespace as " + sealed->name + ", not " + *given + "; seal namespace " +
                    *given + " --move moves it and records the move");
    return {};
  }
  if (!given && !options.namespace_from_folder)
    throw Refused(
        "--namespace: the store has sealed no namespace, so adopt needs the name it is to be witnessed "
        "under, --namespace NAME, or --namespace-from-folder to take the store folder's name on purpose");
  NamespacePlan plan;
  const std::string name = given ? *given : folder_namespace(store.root);
  auto [pins, receipts] = witness_folders(store);
  auto believed = believed_namespaces(store, pins, receipts);
  if (!believed.empty()) {
    const std::string old = believed.begin()->first;
    if (old == name) {
      // This only changes the wording of the reason when the namespace gets its own pause and
      // resume.
      plan.believed_same = true;
    } else if (given) {
      // A move is planned only for an explicit name. A folder may have been renamed by accident,
      // so its name alone cannot move the store and is refused below.
      plan.moved_from = old;
    } else {
      throw Refused("--namespace-from-folder: the store has been witnessed under " + old + ", not the folder's name " +
                    name + "; give --namespace " + old +
                    " to keep it, or --namespace NAME to move it and record the move");
    }
  }
  plan.seal = NamespaceChoice{name, given ? "given" : "folder"};
  return plan;
}

// The pause and resume that seal the namespace on their own.
std::vector<NewRow> namespace_switch(StoreCore& store, const NamespacePlan& plan) {
  // The caller must pass a plan whose seal is set, since it is read here without a check.
  const std::string& name = plan.seal->name;
  std::string reason = plan.moved_from      ? "namespace moved from " + *plan.moved_from + " to " + name
                       : plan.believed_same ? "namespace sealed as " + name + ", the one its pins and receipts name"
                                            : "namespace sealed as " + name + "; no pin or receipt named one";
  NewRow pause(RowKind::pause, store.now_ts());
  pause.set("namespace", name).set("reason", reason);
  // Just a move records the earlier name, and just on the pause. The resume carries the same
  // reason but no namespace fields.
  if (plan.moved_from) pause.set("namespace_from", *plan.moved_from);
  NewRow resume(RowKind::resume, store.now_ts());
  resume.set("reason", reason);
  // Both rows are checked before they are handed back, so a row that is refused stops the adoption
  // with nothing appended.
  fits(pause);
  fits(resume);
  return {pause, resume};
}

}  // namespace

std::vector<Row> SealedNotes::adopt(const AdoptOptions& options) {
  if (options.reason) need_reason(*options.reason, "an adoption");
  // The lock is held from here through the append, so the ledger and folder state judged below is
  // the state the new rows are based on.
  auto hold = store->locked();
  store->mend_tail(hold);
  if (store->paused())
    throw Refused(
        "the store is paused; resume first, since a file adopted inside a pause would be sealed as if sealing "
        "were on");
  const NotesFolder folder(notes, *names);
  folder.folder_guard();
  std::optional<FileStatus> st;
  try {
    // A failed look leaves st empty and ends in the same refusal as a missing folder.
    st = look(notes);
  } catch (const std::system_error&) {
  }
  if (!st || st->type != EntryType::directory) throw Refused("there is no notes folder at " + notes.string());
  const NamespacePlan plan = plan_namespace(*store, options);
  const NoteLedger ledger = read_note_ledger(*store);
  if (ledger.any_note_row() && !options.reason)
    throw Refused(
        "the ledger already has note rows, so adopt is no longer the first time step: a file found now is an "
        "outside change, seal it with a reason, by adopt --reason TEXT or sync --reason TEXT");

  const std::vector<std::string> scanned = folder.scan();
  std::vector<std::string> found;
  // A file whose path already has a row is not adopted, even if its content differs now. Such a
  // change is left for sync.
  for (const auto& rel : scanned)
    if (!ledger.newest_of(rel)) found.push_back(rel);
  for (const auto& rel : found) NotesFolder::can_be_note(rel);
  // New names are compared with the ledger's paths as well as the files present, so a clash with a
  // note whose file is gone is still seen.
  std::vector<std::string> pool = ledger.paths();
  pool.insert(pool.end(), scanned.begin(), scanned.end());
  NotesFolder::case_twins_guard(found, pool);

  std::vector<NewRow> rows;
  for (const auto& rel : found) {
    const std::string bytes = folder.read_found(rel);
    Json extra = Json::object();
    if (options.reason) extra["reason"] = *options.reason;
    rows.push_back(store->note_row(rel, bytes, RowKind::adopted, extra));
  }
  // The name rides on the first adopted row when it can. A move needs its own rows, and so does an
  // empty folder, which has no row to carry the name. With three files and no move, three rows are
  // written; with a move, five; with no files, just the pause and resume.
  const bool switch_rows = plan.seal && (plan.moved_from || rows.empty());
  // Reading the front is sound because switch_rows is true whenever rows is empty.
  if (plan.seal && !switch_rows) rows.front().set("namespace", plan.seal->name).set("namespace_by", plan.seal->by);
  // This runs after the namespace fields are set, so the first row is checked in its final form.
  for (const auto& row : rows) fits(row);

  // One append for the whole batch, the namespace's own rows first.
  std::vector<NewRow> batch = switch_rows ? namespace_switch(*store, plan) : std::vector<NewRow>{};
  // Counts the namespace rows, 0 or 2, so that the result below can skip them and return just the
  // adopted files.
  const std::size_t first = batch.size();
  batch.insert(batch.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  store->append_all(hold, batch);
  std::vector<Row> out;
  out.reserve(batch.size() - first);
  for (std::size_t i = first; i < batch.size(); ++i) out.push_back(batch[i].json());
  return out;
}

}  // namespace seal
