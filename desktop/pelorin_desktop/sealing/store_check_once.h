#pragma once
// The store check of a process that checks once and ends (a hook, a lifecycle event, a job
// run). The seal's verify reads the ledger once and builds the tree head beside it; then, under
// the store's lock, the seal proves by their digest that the ledger's bytes are still exactly
// those it verified, and the saved head must be the head of those very bytes. Only a store
// that is plainly whole and settled passes that way: anything else (a problem, an unfinished
// seal, no saved head, a head that moved, a row added or any byte changed since the verify
// read) is judged in full by store_problem, whose answer is given. A process that keeps verify
// answers (the watcher, the window) is always judged by store_problem.
#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

struct StoreChecked {
  // None when the store checks out, else the sentence why not.
  std::optional<std::string> problem;
  // When asked for: the ledger's bytes as they stood under the store's lock, at the moment they
  // were shown to be the bytes verified and the saved head was found to be theirs. None when
  // not asked for, or when the answer came from the full check.
  std::optional<std::string> ledger;
  bool operator==(const StoreChecked&) const = default;
};

// Raises as store_problem does: StoreBusy when the store's lock is held past this process's
// wait, and a failure when the store cannot be read at all.
StoreChecked check_store_once(const std::filesystem::path& root, bool with_ledger = false);

}  // namespace desktop
