#pragma once
// An exclusive lock on a lock file inside the engine folder (memory.lock), with this
// process's holder record kept in the user's lock folder, as the store's lock keeps its own:
// named by the SHA-256 of the lock file's real path and ".holder", written only when that
// folder exists, and taken away before the lock is let go. A waiter that gives up reads it to
// name the holder; nothing of the record ever lies in the engine folder.
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {

// The lock not had within its wait (a time-out): who held it, in holder_named's words.
class EngineLockBusy : public Error {
 public:
  EngineLockBusy(const std::string& sentence, std::string who)
      : Error(ErrorKind::timed_out, sentence), who_(std::move(who)) {}
  const std::string& who() const { return who_; }

 private:
  std::string who_;
};

class EngineLockHold {
 public:
  virtual ~EngineLockHold() = default;
};

// Opens (making it with mode 0644, never through a link) and locks the file at lock_file,
// trying again at each close of the file (see seal::Lock) for up to seconds. EngineLockBusy when not had in time,
// its sentence "could not lock {name}: {who} held it for more than {seconds} seconds"; a
// failure of the system is a desktop::Error of the system kind. Every hold opens the file
// anew, so a second hold waits even in the same process.
std::unique_ptr<EngineLockHold> hold_engine_lock(const std::filesystem::path& lock_file, double seconds);

// Where the holder record of lock_file goes: the user's lock folder, the lock file's real
// path's SHA-256 in lower-case hex, ".holder".
std::filesystem::path engine_lock_holder_file(const std::filesystem::path& lock_file);

}  // namespace desktop
