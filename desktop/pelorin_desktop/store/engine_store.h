#pragma once
// How this process reaches the engine folder's seal store (sealed/): the engine keeps a store
// object for checking and one for writing, each carrying its leaf cache, so a second check or
// seal hashes again the bytes it read before and parses only the rows added since; warming
// them before the store's lock, so a hook holds the lock only for those rows; the write scope;
// and the seal's own verify through the kept answers.
#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/store/verify_cache.h"
#include "seal/platform/file_identity.h"
#include "seal/public/seal.h"

namespace desktop {

// The engine store's folder.
std::filesystem::path store_folder(Engine& engine);

// A new store object over sealed/ (not kept), with engine.json's namespace for a first row and
// the seal library's own lock wait.
std::unique_ptr<seal::Store> fresh_store(Engine& engine);

// The kept store for checking; the caller holds the process verify lock. Its lock wait is set
// to lock_wait() each time it is handed out.
seal::Store& kept_verify_store(Engine& engine);
// How many kept stores for checking the engine has made: a store's read counts (below) say
// what it read only while this is unchanged, since a store made anew starts counting again.
std::uint64_t verify_stores_made(Engine& engine);
// The kept store for writing; the caller holds the process write lock.
seal::Store& kept_write_store(Engine& engine);

// Brings this process's kept stores up to the ledger without the store's lock: the verify
// store under the process verify lock, then the write store under the process write lock.
// Nothing is decided from what this reads: under the lock the store hashes again every byte
// it read here before reading anything new. Does nothing when the ledger is not a plain file
// or its path has a link problem; a failure only drops that store's cache.
void warm(Engine& engine);
// The first half of warm alone: the kept verify store, under the process verify lock, for a
// check that writes nothing (a seal that follows warms its own store in its write scope).
void warm_for_check(Engine& engine);

// A read of the ledger that a store check just verified, with the ledger's identity through
// that read, lent to this process's next seal of the store: that seal's write scope goes on
// from it, reading under the store's lock only what was added since, when the ledger still has
// that identity; otherwise the read is dropped and the write scope reads the ledger itself.
// Takes the process write lock; a read lent before and not yet used is replaced.
void lend_to_write(Engine& engine, seal::LentRead read, const seal::FileIdentity& ledger);
// Whether a lent read waits for the next seal of the store (tests).
bool lent_for_write(Engine& engine);

// How many ledger lines a store object has hashed into its leaves, and how often it started
// again from the first row: a test seam, so a test can show a second read parsed only what
// was added.
struct LeavesFed {
  std::int64_t rebuilds = 0;
  std::int64_t lines = 0;
};
LeavesFed leaves_fed(seal::Store& store);

// The write scope: the process write lock, then the store's lock, with the kept write store
// brought up to the ledger before the lock, engine.json's namespace handed to it for a first
// row and its note that the namespace is sealed cleared. The store's lock is waited for
// lock_wait(); a wait that runs out is the lock's own time-out (seal::LockTimeout) naming
// the holder. Both are let go in reverse order when the scope ends.
class WriteScope {
 public:
  explicit WriteScope(Engine& engine);
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  seal::Store& store() { return *store_; }
  const seal::Store::Hold& hold() const { return *hold_; }

 private:
  ProcessWriteLock write_lock_;
  seal::Store* store_;
  std::optional<seal::Store::Hold> hold_;
};

// The seal's own verify of the engine store over the kept verify store, with no pins and the
// heartbeat cadence SEAL_CADENCE, through the process's kept answers; quick only on the
// watcher's minute. Takes the process verify lock. A store lock not had in time is the lock's
// own time-out.
seal::Problems engine_verify(Engine& engine, bool quick, const VerifyCache::Clocks& clocks);
// The same over store, the kept verify store, under the caller's hold of its lock with the lock
// file held; the caller also holds the process verify lock. The verify takes no hold of its own.
seal::Problems engine_verify_held(Engine& engine, seal::Store& store, const seal::Store::Hold& hold, bool quick,
                                  const VerifyCache::Clocks& clocks);

}  // namespace desktop
