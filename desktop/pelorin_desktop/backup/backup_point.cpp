/*
 * Takes one consistent picture of the sealed store. store_paths lists the files, and gather_point
 * hashes each one and keeps the bytes the backup folder lacks. The engine files are then found
 * among those same store entries, so both lists of a point share their digests and no file is read
 * twice.
 */
#include "desktop/pelorin_desktop/backup/backup_point.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/store_files.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::backup {
namespace fs = std::filesystem;

namespace {

// Every file of the sealed store but its old versions, its lock file and the seal's
// temporary files, by path.
std::vector<std::string> store_paths(const fs::path& sealed) {
  std::vector<std::string> paths;
  std::error_code ec;
  fs::recursive_directory_iterator it(sealed, fs::directory_options::none, ec);
  // A listing error stops the gathering, since a shortened list would look like a complete point.
  if (ec) system_failure("sealed/ cannot be listed: " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) system_failure("sealed/ cannot be listed: " + ec.message());
    const fs::path rel = it->path().lexically_relative(sealed);
    const std::string text = rel.generic_string();
    const std::string name = it->path().filename().string();
    const bool top = it.depth() == 0;
    std::error_code look;
    // Links are tested before folders and files because is_directory and is_regular_file look
    // through a link to its target. Only two links at the top are passed over: one named
    // "versions", and one with the lock file's name that does not lead to a folder.
    if (it->is_symlink(look)) {
      const bool folder = fs::is_directory(it->path(), look);
      if (top && (name == "versions" || (!folder && name == STORE_LOCK))) continue;
      throw BackupError("sealed/" + text + " is a link, and a link is not followed");
    }
    if (it->is_directory(look)) {
      // The continue below skips only the folder's own entry; this call is what keeps the walk
      // from going down into it.
      if (top && name == "versions") it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(look)) continue;
    if (store_working_file(name, top)) continue;
    paths.push_back(text);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

Point gather_point(Engine& engine, const Store& backups) {
  Point point;
  const fs::path sealed = engine.root() / SEALED;
  // Held until the function returns, so the head and the files read after it belong to the same
  // state of the store.
  WriteScope scope(engine);
  point.head = scope.store().head(scope.hold());
  std::map<std::string, std::size_t> by_path;
  for (const std::string& rel : store_paths(sealed)) {
    std::string bytes = read_backup_file(sealed / rel, COPY_MOST);
    Entry entry{rel, sha256_text(bytes), bytes.size()};
    // Keyed by digest, so two files with equal bytes are held once. The entry has taken its size
    // already, before the bytes are moved away.
    if (!point.missing.contains(entry.sha256) && !backups.has_blob(entry.sha256))
      point.missing.emplace(entry.sha256, std::move(bytes));
    // An index is kept rather than a pointer, because the push_back below may move the entries in
    // memory.
    by_path.emplace(rel, point.store.size());
    point.store.push_back(std::move(entry));
  }
  const std::set<std::string> removed = removed_by_person(engine);
  const std::string notes = std::string(NOTES) + "/";
  for (const std::string& rel : sealed_files(engine)) {
    if (rel == BACKUP_LOG || removed.contains(rel)) continue;
    const auto found = by_path.find(notes + rel);
    // A sealed name with no copy under the notes folder of the store is left out of files.
    if (found == by_path.end()) continue;
    Entry entry = point.store[found->second];
    // Only the path changes; digest and size stay, so the engine file and its store copy name the
    // same blob.
    entry.path = rel;
    point.files.push_back(std::move(entry));
  }
  return point;
}

}  // namespace desktop::backup
