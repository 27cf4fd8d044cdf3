/*
 * Makes the lock folder first, then the store folder if nothing has its name, and only then waits
 * for the two locks, so a lock folder that cannot be used stops the call before the store is
 * touched.
 */
#include "seal/store/store_lock.h"

#include <cerrno>
#include <system_error>

#include "seal/platform/file_io.h"
#include "seal/store/store_layout.h"

namespace seal {

std::filesystem::path old_lock_path(const std::filesystem::path& store_folder) {
  return StoreLayout{store_folder}.old_lock();
}

StoreLock hold_store_lock(const std::filesystem::path& store_folder, double timeout) {
  const std::filesystem::path lock_file = store_lock_path(store_folder);
  make_locks_folder(lock_file.parent_path());

  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(store_folder, ec))) {
    std::filesystem::path above = store_folder.parent_path();
    if (!above.empty()) std::filesystem::create_directories(above);
    // Two processes can both find the folder missing; the slower one gets EEXIST and goes on to
    // wait for the lock.
    if (int e = make_folder(store_folder, 0700); e != 0 && e != EEXIST) {
      throw std::system_error(e, std::generic_category(), "cannot make " + store_folder.string());
    }
  }

  FileLock lock = exclusive(lock_file, LockOptions{.timeout = timeout});
  FileLock old_lock = if_present(old_lock_path(store_folder), LockOptions{.timeout = timeout});
  return StoreLock(std::move(lock), std::move(old_lock));
}

}  // namespace seal
