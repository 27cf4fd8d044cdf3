#pragma once
// A point of the engine folder as the seal last sealed it, gathered in one go under the store's
// lock: the sealed copy of every engine file, every file of the sealed store and the store's
// tree head. Only the bytes the backup folder does not hold yet are kept, for writing after
// the lock is let go.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/manifest.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "seal/public/seal.h"

namespace desktop::backup {

struct Point {
  std::vector<Entry> files;
  std::vector<Entry> store;
  seal::Head head{0, std::string(64, '0')};
  // Bytes by sha256 for every copy the backup folder lacks.
  std::map<std::string, std::string> missing;

  nlohmann::json head_json() const { return {{"root", head.root()}, {"size", head.size()}}; }
};

// Gathers the point under the process's write lock and the store's lock, writing nothing.
// Refused (BackupError) when the sealed store holds a link; a file that cannot be read fails
// with the system's words.
Point gather_point(Engine& engine, const Store& backups);

}  // namespace desktop::backup
