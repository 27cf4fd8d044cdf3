/*
 * Seals one file's bytes or one file's removal as a new ledger row. Both run inside with_writing
 * in the same order: checks, pending marker, copy, row, saved head, marker gone. The marker spans
 * the writes, so a seal cut short leaves it behind and the next one refuses until it is dealt
 * with. The log line follows once the ledger is let go.
 */
#include "desktop/pelorin_desktop/sealing/one_seal.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/count_words.h"
#include "desktop/pelorin_desktop/sealing/memory_door.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_log.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"
#include "desktop/pelorin_desktop/walk/live_write.h"

namespace desktop {
namespace {

void step_done(const AfterStep& after_step, std::string_view step) {
  if (after_step) after_step(step);
}

// Refuses unless the ledger is at the head saved outside it (or both are empty); gives the
// head now.
seal::Head at_saved_head(Engine& engine, LedgerAccess& ledger) {
  const std::optional<seal::Head> saved = read_head(engine);
  seal::Head now = ledger.head();
  // A new store has neither rows nor a saved head and passes. One without the other is refused
  // below, as is a saved head that differs from the ledger's.
  if (!saved && now.size() == 0) return now;
  if (!saved || *saved != now) {
    refuse("nothing was sealed: sealed/ledger.jsonl has " + rows_text(now.size()) +
           ", not the head saved in seal_head.json (" + (saved ? rows_text(saved->size()) : "no saved head") +
           "); it changed outside the app");
  }
  return now;
}

// The row's log line appended with the locks let go; the failure's reason, or none.
std::optional<std::string> log_row(Engine& engine, const nlohmann::json& row, const std::string& rel) {
  // The row is sealed by now, so a log failure is handed back as text beside the row and does not
  // make the seal look failed.
  try {
    append_log(engine, log_line(row, rel));
    return std::nullopt;
  } catch (const Error& e) {
    return std::string(e.what());
  }
}

}  // namespace

SealAnswer seal_file(Engine& engine, const std::string& rel, std::string_view data, const std::string& by,
                     const SealArgs& args) {
  // Asked before the ledger is taken, and again below for the path that engine_note_path gives,
  // because that is the one sealed.
  memory_door_check(engine, rel);
  nlohmann::json appended;
  with_writing(engine, [&](LedgerAccess& ledger) {
    if (marker_there(engine)) refuse(std::string(MARKER_FIRST));
    // Must come before the head is read, so that the comparison and the row count rest on the
    // mended ledger.
    ledger.mend_tail();
    const seal::Head before = at_saved_head(engine, ledger);
    // Asked with the head just read under this same hold: the tail is mended already.
    const nlohmann::json gate = record_start(engine, before.size());
    // Owns the decided bytes that the view points to, so it must last until the row is appended.
    // The decision is made under the hold, after the head was found unchanged.
    std::string decided;
    std::string_view bytes = data;
    if (args.decide) {
      const std::optional<std::string> given = args.decide();
      if (!given) refuse("nothing was sealed: no bytes were decided for " + rel);
      decided = *given;
      bytes = decided;
    }
    const std::string path = engine_note_path(rel);
    memory_door_check(engine, path);
    // The live file is written only once every check has passed, so a refusal leaves it as
    // it was.
    if (args.decide && args.live) write_live(*args.live, bytes);
    const std::int64_t rows = before.size();

    // Holds the row count from before the append: with 4 rows it says 4, and a ledger that then
    // has 5 shows the row got in. The hash and size tell which bytes were meant.
    write_pending(engine, PendingMarker{by, std::nullopt, path, rows, seal::sha256_hex(bytes),
                                        static_cast<std::int64_t>(bytes.size())});
    step_done(args.after_step, "marker");
    ledger.put(path, bytes);
    step_done(args.after_step, "copy");
    // Later values win: a key in args.extra replaces by, and a key from the gate replaces both.
    nlohmann::json extra = {{"by", by}};
    for (const auto& [key, value] : args.extra.items()) extra[key] = value;
    for (const auto& [key, value] : gate.items()) extra[key] = value;
    appended = ledger.append(ledger.note_row(path, bytes, extra));
    step_done(args.after_step, "row");
    try {
      save_head(engine, ledger.head());
    } catch (...) {
      // A first row without a saved head would make at_saved_head refuse every later seal, so it
      // is taken back. With earlier rows the new row stays, and so does the marker.
      if (rows == 0) take_back_first_row(engine, ledger, path);
      throw;
    }
    step_done(args.after_step, "head");
    let_go_of_marker(engine);
    step_done(args.after_step, "unmark");
  });
  // Built after with_writing has returned, so writing the log does not hold up other writers.
  return {appended, log_row(engine, appended, rel)};
}

SealAnswer seal_removal(Engine& engine, const std::string& rel, const std::string& by, const std::string& reason,
                        const nlohmann::json& extra, const AfterStep& after_step) {
  if (const std::optional<std::string> link = ledger_link_problem(engine)) refuse("nothing was removed: " + *link);
  nlohmann::json appended;
  with_writing(engine, [&](LedgerAccess& ledger) {
    if (marker_there(engine)) refuse(std::string(MARKER_FIRST));
    ledger.mend_tail();
    const seal::Head before = at_saved_head(engine, ledger);
    record_start(engine, before.size());
    const std::string path = engine_note_path(rel);
    const std::vector<nlohmann::json> rows = ledger.rows();
    const nlohmann::json* newest = nullptr;
    // Searched from the end, so the first match is the newest row of this path; rows that are not
    // note rows are passed over.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      const auto found = row->find("path");
      if (found != row->end() && *found == path && seal::is_note_row(*row)) {
        newest = &*row;
        break;
      }
    }
    // Covers both a path never sealed and one whose removal is already sealed, and refuses before
    // the marker is written.
    if (newest == nullptr || seal::kind_of(*newest) == REMOVED_KIND) refuse(path + " has no sealed version to remove");

    // The kind marks this as a removal; hash and size stay empty because no bytes are sealed.
    write_pending(engine, PendingMarker{by, std::string(REMOVED_KIND), path, before.size(), "", 0});
    step_done(after_step, "marker");
    // The corrects field ties the removal to the chain value of the version it removes, or is
    // empty when that row has none.
    nlohmann::json row = {{"ts", ledger.now_ts()},
                          {"kind", REMOVED_KIND},
                          {"path", path},
                          {"reason", reason},
                          {"corrects", newest->value("chain", "")},
                          {"by", by}};
    for (const auto& [key, value] : extra.items()) row[key] = value;
    // The version is kept before the row is appended and well before the copy is deleted.
    ledger.keep_version_of(path);
    step_done(after_step, "copy");
    appended = ledger.append(row);
    step_done(after_step, "row");
    save_head(engine, ledger.head());
    step_done(after_step, "head");
    // Deleted only once the row and its head are saved, so a failure before this point leaves the
    // sealed copy in place with the marker still there.
    remove_copy(engine, path);
    remove_marker(engine);
    step_done(after_step, "unmark");
  });
  return {appended, log_row(engine, appended, rel)};
}

}  // namespace desktop
