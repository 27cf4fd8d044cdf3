/*
 * Takes an exclusive lock through the seal library and hands it back as an opaque hold, so the
 * lock lasts exactly as long as the caller keeps the returned pointer. Failures of the seal
 * library leave here as the desktop's own errors, and a time-out also names the holder.
 */
#include "desktop/pelorin_desktop/locks/engine_lock_file.h"

#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

// The hold: the lock, with this process's holder record kept while it is held (the record
// goes first, then the lock).
class Held : public EngineLockHold {
 public:
  explicit Held(seal::Lock lock) : lock_(std::move(lock)) { lock_.noting_holder(); }

 private:
  seal::Lock lock_;
};

}  // namespace

std::filesystem::path engine_lock_holder_file(const std::filesystem::path& lock_file) {
  return seal::holder_file(lock_file);
}

std::unique_ptr<EngineLockHold> hold_engine_lock(const std::filesystem::path& lock_file, double seconds) {
  const std::string name = lock_file.filename().string();
  try {
    return std::make_unique<Held>(seal::Lock::exclusive(lock_file, seconds));
  } catch (const seal::Error& e) {
    switch (e.kind()) {
      case seal::ErrorKind::lock_timeout: {
        // The holder record is read only after the wait has run out; with no record to read, the
        // words are just "another program".
        const std::string who = holder_named(seal::read_holder(lock_file));
        throw EngineLockBusy(
            "could not lock " + name + ": " + who + " held it for more than " + shortest_seconds(seconds) + " seconds",
            who);
      }
      case seal::ErrorKind::os_error:
        system_failure("could not lock " + name + ": " + e.what());
      default:
        refuse(e.what());
    }
  }
}

}  // namespace desktop
