/*
 * Turns one look at the store into the sentence that says what is wrong with it, or none.
 * judge_snapshot answers first, from the plan, the sizes and the folder alone. verify_sentence
 * words the verify's messages, and moved_sentence judges a saved head that differs from the
 * ledger's. moved_sentence subtracts the saved size from the ledger's, so judge_snapshot must
 * already have answered where the saved one is larger.
 */
#include "desktop/pelorin_desktop/store_check/store_judgement.h"

#include "desktop/pelorin_desktop/sealing/count_words.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

namespace desktop {

std::optional<std::string> judge_snapshot(const StoreSnapshot& snapshot, const FolderAround& folder) {
  // Comes before any look at snapshot.now, which is read only when no marker is there.
  if (snapshot.pending) {
    if (snapshot.pending->word == PLAN_STUCK) return snapshot.pending->sentence;
    return snapshot.pending->sentence + std::string(NEXT_PASS_FINISHES);
  }
  if (!snapshot.saved && snapshot.now.size == 0 && folder.config) {
    // The wipe question is skipped only inside a setup that has its acknowledgement; inside setup
    // with no wipe seen, the empty store goes on to the checks below.
    if (!(folder.inside_setup && folder.setup_has_ack)) {
      if (std::optional<std::string> wipe = folder.wipe_seen()) return wipe;
    }
    if (!folder.inside_setup) return std::string(FINISH_SETUP);
  }
  if (!snapshot.saved && snapshot.now.size > 0) {
    return "seal_head.json is missing, but sealed/ledger.jsonl has " + rows_text(snapshot.now.size) +
           ": the saved head was deleted";
  }
  if (snapshot.saved && snapshot.saved->size > snapshot.now.size) {
    return "sealed/ledger.jsonl has " + rows_text(snapshot.now.size) + ", but seal_head.json saved " +
           rows_text(snapshot.saved->size) + ": sealed rows were deleted";
  }
  return std::nullopt;
}

std::optional<std::string> verify_sentence(const std::vector<std::string>& messages) {
  if (messages.empty()) return std::nullopt;
  std::string sentence = "the seal found a problem: " + messages.front();
  // Three messages give the first one and "(and 2 more)".
  if (messages.size() > 1) sentence += " (and " + std::to_string(messages.size() - 1) + " more)";
  return sentence;
}

std::optional<std::string> moved_sentence(const StoreSnapshot& snapshot, const std::function<bool()>& extends) {
  if (!snapshot.saved || *snapshot.saved == snapshot.now) return std::nullopt;
  // Equal sizes with different heads cannot come from added rows, so extends is not asked then.
  if (snapshot.saved->size == snapshot.now.size || !extends()) {
    return "sealed/ledger.jsonl no longer holds the " + rows_text(snapshot.saved->size) +
           " saved in seal_head.json: a sealed row was changed";
  }
  // A saved size of 5 and a ledger of 7 rows is told as 2 rows added.
  return "sealed/ledger.jsonl has " + rows_text(snapshot.now.size - snapshot.saved->size) +
         " after the head saved in seal_head.json, and no unfinished seal of the app accounts for them: they were "
         "added outside the app";
}

}  // namespace desktop
