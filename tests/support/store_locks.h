#pragma once
// Tests make their stores in folders of their own, but a store's lock file, and the holder
// record of any lock, lie in the user's lock folder in the tester's home (taken from the user
// database, whatever HOME says). What a test's locks left there goes with the test's folder,
// so a run of the tests leaves nothing behind in that home.
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "seal/public/locks.h"

namespace pelorin_testing {

// Removes, from the user's lock folder, the lock file and holder record of the store folder at
// path, whether or not a folder is there now.
inline void remove_store_lock(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const auto remove_quietly = [](const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
  };
  try {
    const fs::path lock = seal::store_lock_path(path);
    std::error_code ec;
    if (!fs::exists(lock, ec)) return;
    remove_quietly(seal::holder_file(lock));
    remove_quietly(lock);
  } catch (...) {
    // A path whose real path cannot be had, or no usable lock folder: nothing of it to take.
  }
}

// Removes, from the user's lock folder, the lock file and holder record of every store at or
// below folder (each folder, and each file, which a command given a file for its store takes
// the lock of before it finds no folder there), and the holder record of every lock file (a
// name ending ".lock") below it. Call it before folder itself is removed: their names are made
// from real paths.
inline void remove_locks_of(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> stores{folder}, lock_files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind)) continue;
    stores.push_back(it->path());
    if (!it->is_directory(kind) && it->path().extension() == ".lock") lock_files.push_back(it->path());
  }
  const auto remove_quietly = [](const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
  };
  for (const fs::path& store : stores) remove_store_lock(store);
  for (const fs::path& lock : lock_files) {
    try {
      remove_quietly(seal::holder_file(lock));
    } catch (...) {
    }
  }
}

// Takes away, when it goes, the lock file and holder record of the store folder at path: for a
// test that removes or moves a store folder, whose lock the test's folder no longer leads to.
class StoreLockRemoved {
 public:
  explicit StoreLockRemoved(std::filesystem::path path) : path_(std::move(path)) {}
  ~StoreLockRemoved() { remove_store_lock(path_); }
  StoreLockRemoved(const StoreLockRemoved&) = delete;
  StoreLockRemoved& operator=(const StoreLockRemoved&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace pelorin_testing
