#pragma once
// Store locks kept inside a folder a process has just made for itself: while one of these
// lives, every store inside that folder keeps its lock file in the folder's "seal-locks"
// rather than in the user's lock folder, for this process only. Tests and self-checks that
// make stores in a fresh temporary folder use it, so their locks leave nothing behind in the
// user's home.
#include <filesystem>
#include <memory>

namespace seal {

class LocksKeptIn;

class KeptLocks {
 public:
  // Refused (seal::Refused) for a folder that is, holds or lies inside one kept already; an
  // operating-system error (seal::OsError's kind) for one that is not the user's own.
  explicit KeptLocks(const std::filesystem::path& folder);
  ~KeptLocks();
  KeptLocks(const KeptLocks&) = delete;
  KeptLocks& operator=(const KeptLocks&) = delete;
  // The "seal-locks" folder the stores inside use.
  const std::filesystem::path& folder() const;

 private:
  std::unique_ptr<LocksKeptIn> kept_;
};

}  // namespace seal
