#pragma once
// The store's lock: one lock file per store, outside the store, named by the store folder's
// real path, so every writer of one store reaches the same file whatever path it was given,
// and the ledger is only ever opened to read or append. A store that still has an old
// "ledger.lock" inside it has that one taken as well, after the lock file; it is never made.
//
// Everything about locks is reachable from this header.
#include <filesystem>

#include "seal/store/file_lock.h"
#include "seal/store/lock_errors.h"
#include "seal/store/lock_folders.h"
#include "seal/store/lock_holder.h"

namespace seal {

// The old in-store lock file of a store folder.
std::filesystem::path old_lock_path(const std::filesystem::path& store_folder);

// One hold of a store's lock. Ending the scope lets go of the old lock file, then of the
// lock file (with its holder record).
class StoreLock {
 public:
  StoreLock(FileLock lock, FileLock old_lock) : lock_(std::move(lock)), old_lock_(std::move(old_lock)) {}
  StoreLock(StoreLock&&) noexcept = default;
  StoreLock& operator=(StoreLock&&) noexcept = default;

  const std::filesystem::path& lock_file() const { return lock_.path(); }
  // Whether the lock file is held: one taken if present holds none where it is not there.
  bool holds_lock_file() const { return lock_.held(); }
  // Whether an old in-store lock file was there and is held too.
  bool holds_old_lock_file() const { return old_lock_.held(); }

 private:
  FileLock lock_;      // let go last
  FileLock old_lock_;  // let go first
};

// Takes a store's lock: works out its lock file and makes its lock folder (the user's, or
// a registered temporary folder's "seal-locks"), makes the store folder when missing (mode
// 0700, the folders above it with the system's default), then holds exclusive on the lock
// file and if_present on the store's old "ledger.lock", each waiting up to timeout seconds.
// LockFolderUnusable when the lock folder cannot be made or trusted (nothing is made in the
// store then); LockTimeout when a lock is not had in time.
StoreLock hold_store_lock(const std::filesystem::path& store_folder, double timeout = DEFAULT_LOCK_TIMEOUT);

}  // namespace seal
