#pragma once
// The engine store check's sentences, judged from one moment of the folder: the saved head,
// the unfinished seal's plan and the ledger's head, read together under the store's lock.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/sealing/pending_plan.h"

namespace desktop {

// One moment under the store's lock.
struct StoreSnapshot {
  // The saved head; none when there is none.
  std::optional<HeadFacts> saved;
  // The unfinished seal's plan, when a marker is there.
  std::optional<PendingPlan> pending;
  // The ledger's head, read only when no marker is there.
  HeadFacts now;
};

// What the folder says around the snapshot, asked only when needed.
struct FolderAround {
  bool config = false;  // engine.json is a file
  bool inside_setup = false;
  bool setup_has_ack = false;
  // Why the folder shows a wipe, ending with how to go on, or none.
  std::function<std::optional<std::string>()> wipe_seen;
};

// The answer of the steps before the seal's verify: a sentence, or none to go on and verify.
std::optional<std::string> judge_snapshot(const StoreSnapshot& snapshot, const FolderAround& folder);

// The sentence for the seal's verify problems (their messages, first first), or none.
std::optional<std::string> verify_sentence(const std::vector<std::string>& messages);

// The sentence for a saved head the ledger has moved from (the ledger at least as long):
// changed when the sizes are equal or the ledger is not the saved one with rows added (asked
// through extends, only when the sizes differ), else added outside the app. None when the
// saved head is the ledger's head now, or there is none.
std::optional<std::string> moved_sentence(const StoreSnapshot& snapshot, const std::function<bool()>& extends);

}  // namespace desktop
