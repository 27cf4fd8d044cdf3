#pragma once
// Tests make their stores in folders of their own, but a store's lock file, and the holder
// record of any lock, lie in the user's lock folder in the tester's home (taken from the user
// database, whatever HOME says). What a test's locks left there goes with the test's folder,
// so a run of the tests leaves nothing behind in that home.
#include <filesystem>
#include <system_error>
#include <vector>

#include "seal/public/locks.h"

namespace pelorin_testing {

// Removes, from the user's lock folder, the lock file and holder record of every store folder
// at or below folder, and the holder record of every lock file (a name ending ".lock") below
// it. Call it before folder itself is removed: their names are made from real paths.
inline void remove_locks_of(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders{folder}, lock_files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind)) continue;
    if (it->is_directory(kind)) {
      folders.push_back(it->path());
    } else if (it->path().extension() == ".lock") {
      lock_files.push_back(it->path());
    }
  }
  const auto remove_quietly = [](const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
  };
  for (const fs::path& f : folders) {
    try {
      const fs::path lock = seal::store_lock_path(f);
      if (!fs::exists(lock, ec)) continue;
      remove_quietly(seal::holder_file(lock));
      remove_quietly(lock);
    } catch (...) {
      // A folder whose real path cannot be had, or no usable lock folder: nothing of it to take.
    }
  }
  for (const fs::path& lock : lock_files) {
    try {
      remove_quietly(seal::holder_file(lock));
    } catch (...) {
    }
  }
}

}  // namespace pelorin_testing
