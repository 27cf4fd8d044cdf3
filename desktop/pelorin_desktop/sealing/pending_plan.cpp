/*
 * Chooses what to do about an unfinished seal from facts already gathered, and changes nothing
 * itself. The choice turns on the ledger's row count against the count in the marker: no new row,
 * one new row, or anything else. With one new row, the tip must be the row the marker describes
 * and the saved head must fit the start of the seal or the ledger as it is now. What fits no case
 * ends as stuck.
 */
#include "desktop/pelorin_desktop/sealing/pending_plan.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/count_words.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

namespace desktop {
namespace {

PendingPlan plan(std::string_view word, std::string sentence) { return {std::string(word), std::move(sentence)}; }

// A missing key does not match. Numbers compare by value, so a parsed unsigned 4 equals a
// std::int64_t 4.
bool field_is(const nlohmann::json& row, const char* key, const nlohmann::json& value) {
  const auto found = row.find(key);
  return found != row.end() && *found == value;
}

std::string by_of(const nlohmann::json& row) {
  const auto found = row.find("by");
  if (found == row.end()) return "an unnamed writer";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

PendingPlan plan_removal(const PendingFacts& facts, const std::string& name) {
  const MarkerFacts& marker = facts.marker;
  if (facts.now.size == marker.rows) return plan(PLAN_CLEAR, name + " never wrote its removed row");
  const bool ours = facts.now.size == marker.rows + 1 && facts.tip && field_is(*facts.tip, "path", marker.path) &&
                    field_is(*facts.tip, "kind", REMOVED_KIND) && field_is(*facts.tip, "by", marker.by);
  // With 4 rows in the marker and 5 now, a saved head of size 4 means the save was not reached;
  // one equal to the present head means only the steps after the save are left.
  const bool head_ok = facts.saved && (facts.saved->size == marker.rows || *facts.saved == facts.now);
  if (ours && head_ok) {
    if (!facts.own_removal()) {
      return plan(PLAN_STUCK, name + " names a removed row by " + by_of(*facts.tip) +
                                  " that the app does not seal itself, so it is not finished from that file");
    }
    return plan(PLAN_HEAD, name + " wrote its removed row and stopped before saving the head");
  }
  return plan(PLAN_STUCK, name + " started at " + rows_text(marker.rows) + ", but sealed/ledger.jsonl now has " +
                              rows_text(facts.now.size) + " that it does not account for");
}

PendingPlan plan_write_before_row(const PendingFacts& facts, const std::string& name) {
  if (!facts.copy_matches()) return plan(PLAN_CLEAR, name + " never put its sealed copy in place");
  // The whole head is compared, root included: a saved head of 4 rows with another root than the
  // ledger's 4 rows gives stuck, not a row on top.
  if ((!facts.saved && facts.marker.rows == 0) || (facts.saved && *facts.saved == facts.now)) {
    return plan(PLAN_ROW, name + " put its sealed copy in place and stopped before its row");
  }
  return plan(PLAN_STUCK, name +
                              " stopped before its row, and sealed/ledger.jsonl is no longer at the head saved in "
                              "seal_head.json, so it is not finished on top of it");
}

PendingPlan plan_write_after_row(const PendingFacts& facts, const std::string& name) {
  const MarkerFacts& marker = facts.marker;
  const nlohmann::json& tip = *facts.tip;
  const bool ours = field_is(tip, "path", marker.path) && field_is(tip, "sha256", marker.sha256) &&
                    field_is(tip, "size", marker.size) && field_is(tip, "by", marker.by);
  const bool head_ok = (!facts.saved && marker.rows == 0) ||
                       (facts.saved && (facts.saved->size == marker.rows || *facts.saved == facts.now));
  if (ours && head_ok) {
    // After another writer's row, finish_pending appends the watcher's row from this copy, so the
    // copy must hold the marked bytes. After the watcher's own row it only saves the head, and the
    // copy is not asked about.
    if (marker.by != BY_WATCHER && !facts.copy_matches()) {
      return plan(PLAN_STUCK, name + " wrote its row, but its sealed copy is not the bytes the row names");
    }
    // A first row whose head was saved over it is whole: it passed the gate when it was
    // written, and the gate asked again now (in another run) could only misjudge it.
    const bool headed = facts.saved && *facts.saved == facts.now;
    if (marker.rows == 0 && !headed) {
      nlohmann::json fields;
      try {
        fields = facts.first_row_fields();
      } catch (const Error& refusal) {
        std::string reason = refusal.what();
        if (reason.starts_with(NOTHING_SEALED)) reason.erase(0, NOTHING_SEALED.size());
        return plan(PLAN_STUCK, name + " wrote a row that starts the record, and " + reason);
      }
      // The same first row has two outcomes: inside setup's run it is set aside and the record
      // restarted, elsewhere it stays in place and the sentence asks for setup.
      if (!carries(tip, fields)) {
        if (facts.inside_setup) {
          return plan(PLAN_RESTART, name +
                                        " wrote a row that starts the record without saying what it starts after; "
                                        "setup sets it aside in sealed/quarantine/ and starts the record again");
        }
        return plan(PLAN_STUCK, name +
                                    " wrote a row that starts the record without saying what it starts after, so it "
                                    "is not given a head: run setup again, which moves that row and its copy into "
                                    "sealed/quarantine/ and starts the record again, saying so on its first row");
      }
    }
    return plan(PLAN_HEAD, name + " wrote its row and stopped before saving the head");
  }
  return plan(PLAN_STUCK, "sealed/ledger.jsonl has a row after " + rows_text(marker.rows) + " that is not the one " +
                              name + " was writing: it was added outside the app");
}

}  // namespace

PendingPlan plan_pending(const PendingFacts& facts) {
  // Comes first because the other facts may still be defaults.
  if (facts.unreadable) return plan(PLAN_STUCK, *facts.unreadable);
  const MarkerFacts& marker = facts.marker;
  const std::string name = "the unfinished seal of " + marker.path + " in seal_pending.json";
  if (!facts.saved && marker.rows == 0) {
    if (const std::optional<std::string> reason = facts.first_row_refused()) {
      return plan(PLAN_STUCK, name + " claims the first seal of the record, and " + *reason);
    }
  }
  if (marker.removal) return plan_removal(facts, name);
  // With 4 rows in the marker, 4 now is a write stopped before its row, 5 is one stopped after it,
  // and 3 or 6 is stuck.
  if (facts.now.size == marker.rows) return plan_write_before_row(facts, name);
  if (facts.now.size == marker.rows + 1 && facts.tip) return plan_write_after_row(facts, name);
  return plan(PLAN_STUCK, name + " started at " + rows_text(marker.rows) + ", but sealed/ledger.jsonl now has " +
                              rows_text(facts.now.size) + ": rows were added or removed outside the app");
}

// The path of the last row is not checked here; plan_removal has matched it with the marker before
// it asks.
bool own_removal(const std::vector<nlohmann::json>& rows, const std::string& path,
                 const std::set<std::string>& registry) {
  if (rows.empty()) return false;
  const nlohmann::json& removal = rows.back();
  const auto by = removal.find("by");
  if (by == removal.end() || !by->is_string() || !registry.contains(by->get<std::string>())) return false;
  const nlohmann::json* before = nullptr;
  // Finds the nearest earlier row of the path, starting just before the removal: of 5 rows, index
  // 3 down to 0. With a single row the loop has no turn, before stays null and the answer is
  // false.
  for (std::size_t i = rows.size() - 1; i-- > 0;) {
    if (rows[i].is_object() && field_is(rows[i], "path", path)) {
      before = &rows[i];
      break;
    }
  }
  if (before == nullptr || !field_is(*before, "by", *by) || field_is(*before, "kind", REMOVED_KIND)) return false;
  // A flag that is true on the removal but not on the earlier row makes the answer false. Only
  // boolean true counts; a number 1 is passed over.
  for (const auto& [key, value] : removal.items()) {
    if (value == true && !field_is(*before, key.c_str(), true)) return false;
  }
  return true;
}

}  // namespace desktop
