#pragma once
// The store check of a process that checks once and ends (a hook, a lifecycle event, a job
// run). The seal's verify reads the ledger once, under the store's lock, and builds the tree
// head beside it; then, under the store's lock again, the seal finds the ledger still exactly
// the length it verified (a writer holding the lock only appends or cuts back its own last
// row), and the saved head must be the head of those very bytes: the ledger is read once, not
// twice. Only a store that is plainly whole and settled passes that way: anything else (a
// problem, an unfinished seal, no saved head, a head that moved, a row added or cut off since
// the verify read) is judged in full by store_problem, whose answer is given. A second check in
// the same process goes on from the first only where the seal proves the bytes read before
// unchanged by their digest. A process that keeps verify answers (the watcher, the window) is
// always judged by store_problem. A caller that must read the ledger itself may do it while
// that lock is still held, so what it reads is what checked out.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace desktop {

struct StoreChecked {
  // None when the store checks out, else the sentence why not.
  std::optional<std::string> problem;
  // Whether while_held ran: under the store's lock, right after the ledger's bytes were shown
  // to be the bytes verified and the saved head was found to be theirs. False when the full
  // check gave the answer; the caller then reads for itself.
  bool read_held = false;
  bool operator==(const StoreChecked&) const = default;
};

// Raises as store_problem does: StoreBusy when the store's lock is held past this process's
// wait, and a failure when the store cannot be read at all. A failure of while_held sends the
// check to the full one.
StoreChecked check_store_once(const std::filesystem::path& root, const std::function<void()>& while_held = {});

// As check_store_once, while_held also told the SHA-256 (lower-case hex) of the ledger's bytes
// the seal verified, which the ledger still holds: a caller holding its own copy of the ledger
// shows it to be those very bytes by its digest, without reading the ledger again. None where
// the seal kept no digest of its read.
using WhileHeldDigest = std::function<void(const std::optional<std::string>& verified)>;
StoreChecked check_store_once_with_digest(const std::filesystem::path& root, const WhileHeldDigest& while_held);

}  // namespace desktop
