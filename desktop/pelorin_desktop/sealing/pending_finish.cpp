/*
 * Finishes a seal that stopped partway, going by the marker it left behind. plan_for_marker
 * gathers what the folder and the ledger hold now and hands it to plan_pending, which picks one
 * word; finish_pending carries that word out under the store's lock. The steps keep the order of a
 * seal: row, saved head, the copy of a removed file, then the marker, so a stop before the end
 * leaves the marker for another pass.
 */
#include "desktop/pelorin_desktop/sealing/pending_finish.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/first_row_aside.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_log.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"

namespace desktop {
namespace {

HeadFacts facts_of(const seal::Head& head) { return {head.size(), head.root()}; }

// The finishing row is by the watcher, not by the writer whose seal stopped. That writer's word is
// kept in claimed_by, which is left out when it is the watcher's own.
nlohmann::json finishing_fields(const PendingMarker& marker) {
  nlohmann::json fields = {{"by", BY_WATCHER}, {"finished", PENDING_FILE}};
  if (marker.by != BY_WATCHER) fields["claimed_by"] = marker.by;
  return fields;
}

std::string copy_or_refuse(Engine& engine, const std::string& path) {
  const std::optional<std::string> bytes = copy_bytes(engine, path, ANY_SIZE);
  if (!bytes) refuse("the sealed copy of " + path + " could not be read, so its unfinished seal was not finished");
  return *bytes;
}

}  // namespace

PendingPlan plan_for_marker(Engine& engine, LedgerAccess& ledger) {
  PendingFacts facts;
  PendingMarker marker;
  try {
    const std::optional<PendingMarker> read = read_pending(engine);
    if (!read) return {std::string(PLAN_CLEAR), "seal_pending.json is no longer there"};
    marker = *read;
    if (const std::optional<seal::Head> saved = read_head(engine)) facts.saved = facts_of(*saved);
    facts.now = facts_of(ledger.head());
    facts.tip = ledger.tip();
  } catch (const Error& e) {
    // Either kind of refusal becomes a stuck plan. Facts not read yet keep their defaults, and
    // plan_pending does not look at them once unreadable is set.
    facts.unreadable = e.what();
  } catch (const seal::Refused& e) {
    facts.unreadable = e.what();
  }
  facts.marker = {marker.path, marker.sha256, marker.by, marker.size, marker.rows, marker.kind.has_value()};
  facts.inside_setup = setup_state(engine).depth > 0;
  // These functions hold marker, engine and ledger by reference, so facts must not outlive this
  // call; plan_pending asks them before it returns.
  facts.copy_matches = [&] {
    // Only a copy of the marked size can hold the marked bytes: a longer one is not read.
    const std::optional<std::string> bytes =
        copy_bytes(engine, marker.path, marker.size > 0 ? static_cast<std::size_t>(marker.size) : 0);
    return bytes && seal::sha256_hex(*bytes) == marker.sha256;
  };
  facts.first_row_refused = [&] { return first_row_refused(engine); };
  facts.first_row_fields = [&] { return first_row_fields(read_folder_evidence(engine), setup_state(engine)); };
  facts.own_removal = [&] { return own_removal(ledger.rows(), marker.path, engine.kept().removal_authors); };
  return plan_pending(facts);
}

Finished finish_pending(Engine& engine, std::vector<std::string>* said) {
  if (const std::optional<std::string> link = ledger_link_problem(engine)) return {std::nullopt, link};
  Finished finished;
  with_writing(engine, [&](LedgerAccess& ledger) {
    // No marker (the seal finished meanwhile): nothing to do.
    if (!marker_there(engine)) return;
    const PendingPlan plan = plan_for_marker(engine, ledger);
    if (plan.word == PLAN_STUCK) {
      finished.problem = plan.sentence;
      return;
    }
    if (said != nullptr) said->push_back(plan.word);
    // The plan holds only a word and a sentence, so the marker's fields are read again, under the
    // same lock.
    const std::optional<PendingMarker> read = read_pending(engine);
    if (!read) return;
    const PendingMarker& marker = *read;
    // A plain file a cut-off seal left at the copy's temporary name goes into quarantine.
    try {
      ledger.set_aside_leftover(marker.path);
    } catch (const seal::Refused& e) {
      refuse(e.what());
    }
    if (plan.word == PLAN_RESTART) {
      const std::string folder = set_aside_first_row(engine, ledger, marker.path);
      remove_marker(engine);
      try {
        append_log(engine, restart_line(ledger.now_ts(), folder));
      } catch (const Error&) {
        // The record started again whole; the log is a note for people.
      }
      return;
    }
    // A write whose row landed gets a second row by the watcher, unless the tip is already the
    // watcher's. With 4 rows in the marker and another writer's row as the fifth, a sixth is
    // appended and the head saved below covers all 6.
    if (plan.word == PLAN_ROW || (plan.word == PLAN_HEAD && !marker.kind)) {
      const std::optional<nlohmann::json> tip = ledger.tip();
      const bool tip_by_watcher = tip && tip->value("by", "") == BY_WATCHER;
      if (plan.word == PLAN_ROW || !tip_by_watcher) {
        nlohmann::json fields = finishing_fields(marker);
        if (plan.word == PLAN_ROW) {
          const nlohmann::json gate = record_start(engine, ledger);
          for (const auto& [key, value] : gate.items()) fields[key] = value;
        }
        const std::string bytes = copy_or_refuse(engine, marker.path);
        finished.row = ledger.append(ledger.note_row(marker.path, bytes, fields));
      }
    }
    if (plan.word == PLAN_ROW || plan.word == PLAN_HEAD) {
      try {
        save_head(engine, ledger.head());
      } catch (...) {
        // The row just appended is the record's first, so it is set aside rather than left without
        // a saved head. The copy is kept and the rethrow skips remove_marker, so a later pass has
        // both to work from.
        if (plan.word == PLAN_ROW && marker.rows == 0) {
          try {
            set_aside_first_row(engine, ledger, marker.path, {.keep_copy = true});
          } catch (...) {
            caught_expected();
            // The save's own failure is the one reported.
          }
        }
        throw;
      }
    }
    // A removed file's copy goes only once the head covering its removal row is saved. A clear
    // plan comes here with just the marker to take away.
    if (plan.word == PLAN_HEAD && marker.kind) remove_copy(engine, marker.path);
    remove_marker(engine);
  });
  return finished;
}

}  // namespace desktop
