// The public lock handle over the library's file lock, for any lock file of the system.
#include "seal/public/front_door.h"
#include "seal/store/file_lock.h"
#include "seal/store/lock_holder.h"

namespace seal {

Lock::Lock() = default;
Lock::~Lock() = default;
Lock::Lock(Lock&&) noexcept = default;
Lock& Lock::operator=(Lock&&) noexcept = default;

Lock Lock::exclusive(const std::filesystem::path& path, double timeout) {
  return guarded([&] {
    Lock made;
    made.lock_ = std::make_unique<FileLock>(seal::exclusive(path, LockOptions{.timeout = timeout}));
    made.path_ = path;
    return made;
  });
}

Lock Lock::if_present(const std::filesystem::path& path, double timeout) {
  return guarded([&] {
    Lock made;
    made.lock_ = std::make_unique<FileLock>(seal::if_present(path, LockOptions{.timeout = timeout}));
    made.path_ = path;
    return made;
  });
}

bool Lock::held() const { return lock_ && lock_->held(); }
const std::filesystem::path& Lock::path() const { return path_; }

void Lock::noting_holder() {
  if (held() && !note_) note_ = std::make_shared<HolderNote>(path_);
}

void Lock::release() {
  note_.reset();
  if (lock_) lock_->release();
}

}  // namespace seal
