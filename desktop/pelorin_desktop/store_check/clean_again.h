#pragma once
// In a process that checks the same engine store again and again (the watcher, the window):
// the engine store check's last clean answer given again, with no verify, while nothing it
// was drawn from has changed. That is: the saved head and the ledger's head read under the
// store's lock are the head it was given for, with no unfinished seal; the kept store for
// checking read under that lock exactly the bytes its verify read (nothing hashed differently,
// nothing added); what stands at folds.jsonl holds the same bytes; the watch of notes/ reports
// nothing made, changed, moved, removed or held open for writing since that verify; and the
// verify is less than VERIFY_FULL_SECONDS old. Anything else, or a system that gives no
// reports, and the check verifies as before.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/pending_plan.h"
#include "desktop/pelorin_desktop/store/engine_store.h"

namespace desktop {

// What the check's snapshot read of the ledger: its head and how far the kept store for
// checking had read it then.
struct LedgerRead {
  HeadFacts head;
  std::uint64_t stores_made = 0;
  LeavesFed fed;
};

// What a clean answer is drawn from besides the ledger, taken before the verify that gives it.
struct CleanBasis {
  LedgerRead ledger;
  // SHA-256 over what stood at folds.jsonl (nothing, a link, or a file's bytes).
  std::string folds;
};

// What stands at folds.jsonl now, as CleanBasis keeps it; none when it cannot be read.
std::optional<std::string> folds_state(Engine& engine);

// Whether the last clean answer kept for this engine folder holds for the snapshot read. The
// caller holds the process verify lock.
bool clean_again(Engine& engine, const LedgerRead& read, MonotonicTime now);

// Keeps a clean answer drawn from basis, right after its verify; the caller holds the process
// verify lock. Kept only when the watch vouches for notes/ since that very verify.
void keep_clean(Engine& engine, const CleanBasis& basis, MonotonicTime verified_at, MonotonicTime now);

// Drops what is kept for this engine folder (an answer that was not clean, a failed check).
// The caller holds the process verify lock.
void forget_clean(Engine& engine);

// How many answers were given again for this engine folder: a test seam.
std::uint64_t clean_answers_given(Engine& engine);

}  // namespace desktop
