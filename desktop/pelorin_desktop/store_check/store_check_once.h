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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "seal/platform/file_identity.h"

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
StoreChecked check_store_once(Engine& engine, const std::function<void()>& while_held = {});

// As check_store_once, while_held also told the SHA-256 (lower-case hex) of the ledger's bytes
// the seal verified, which the ledger still holds: a caller holding its own copy of the ledger
// shows it to be those very bytes by its digest, without reading the ledger again. None where
// the seal kept no digest of its read.
using WhileHeldDigest = std::function<void(const std::optional<std::string>& verified)>;
StoreChecked check_store_once_with_digest(Engine& engine, const WhileHeldDigest& while_held);

// As check_store_once_with_digest, while_held also told the ledger's identity under the
// store's lock when it is the identity of the very bytes the seal verified: the same before the
// verify read them as after; none otherwise, or where the system gives none.
using WhileHeldMarked =
    std::function<void(const std::optional<std::string>& verified, const std::optional<seal::FileIdentity>& ledger)>;
StoreChecked check_store_once_marked(Engine& engine, const WhileHeldMarked& while_held);

// As check_store_once, and when the store checked out that way (while_held ran) and the
// ledger kept its identity from before the verify read it until under the lock after, that read
// is lent to this process's next seal of the store (lend_to_write), which goes on from it while
// the ledger keeps that identity. A check that found a problem, was judged in full, or failed
// lends nothing.
StoreChecked check_store_once_lending(Engine& engine, const std::function<void()>& while_held);

// A ledger identity and the wall clock's reading (nanoseconds since 1970) taken before the
// first look at it: it stood from then on.
struct LedgerMark {
  seal::FileIdentity identity;
  std::int64_t looked_from_ns = 0;
};

// Whether the mark can prove the ledger's bytes unchanged: its change times lie far enough
// before the first look that a write since cannot have left them as they were, whatever
// the file system's clock resolution.
bool mark_proves(const LedgerMark& mark);

// Whether the ledger still has the marked identity and the mark proves its bytes unchanged.
// False says only that this cannot tell: the caller reads the ledger and compares.
bool ledger_as_marked(Engine& engine, const LedgerMark& mark);

}  // namespace desktop
