/*
 * Holds the backup folder's layout and all reading and writing of its files. Copies lie under
 * blobs by the digest of their bytes, and manifests list which digests make up a point. Listings
 * and sizes are lenient and give what they could read, while rebuild and check_point are strict:
 * they read a manifest, then pass its entries through checked_copy, which throws at the first copy
 * that is missing or differs.
 */
#include "desktop/pelorin_desktop/backup/backup_store.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/whole_write.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {
namespace fs = std::filesystem;

namespace {

// A path that cannot be examined counts as no plain file, so callers treat it as absent.
bool plain_file(const fs::path& path) {
  try {
    const std::optional<seal::FileStatus> at = seal::look(path);
    return at && at->type == seal::EntryType::regular && !seal::is_link_status(*at);
  } catch (...) {
    caught_expected();
    return false;
  }
}

}  // namespace

// The first two characters of the digest name a subfolder and the file keeps the full digest:
// "ab12..." lies at blobs/ab/ab12....
fs::path Store::blob_path(std::string_view sha256) const {
  return folder_ / "blobs" / std::string(sha256.substr(0, 2)) / std::string(sha256);
}

fs::path Store::manifest_path(std::string_view name) const { return folder_ / "manifests" / std::string(name); }

// Anything already at the path is left as it is; only a missing folder is made.
void Store::make() const {
  if (!seal::look(folder_)) make_private_dir(folder_);
}

bool Store::has_blob(std::string_view sha256) const { return plain_file(blob_path(sha256)); }

std::string Store::put_blob(std::string_view bytes) const {
  std::string sha = sha256_text(bytes);
  put_blob(sha, bytes);
  return sha;
}

// The caller must pass the digest of exactly these bytes, as it is not worked out again here. An
// entry already at the path ends the call without its content being compared; checked_copy does
// that on reading.
void Store::put_blob(std::string_view sha256, std::string_view bytes) const {
  const fs::path path = blob_path(sha256);
  if (seal::look(path)) return;
  write_whole(path, bytes);
}

std::vector<std::string> Store::manifest_names() const {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder_ / "manifests", ec);
  // A folder without manifests yet gives an empty list, not an error.
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that breaks off partway keeps the names found so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.ends_with(".json") && plain_file(it->path())) names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return manifest_before(a, b); });
  return names;
}

Manifest Store::read_manifest(std::string_view name) const {
  // The name is judged before anything is opened under it.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos || !name.ends_with(".json"))
    return manifest_of(name, "");
  return manifest_of(name, read_backup_file(manifest_path(name), TEXT_FILE_MAX));
}

// Zero stands for a missing entry, one that is not a regular file and a failed look, so it cannot
// be told from an empty file.
std::uint64_t Store::size_of(const fs::path& path) const {
  try {
    const std::optional<seal::FileStatus> at = seal::look(path);
    return at && at->type == seal::EntryType::regular ? at->size : 0;
  } catch (...) {
    caught_expected();
    return 0;
  }
}

// Counts every regular file below the folder, not just blobs and manifests. The result is a lower
// bound when the listing breaks off or a file's size cannot be had.
std::uint64_t Store::use() const {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder_, ec);
  if (ec) return 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code look;
    // is_regular_file looks through links, so the second test is needed to keep a link's target
    // out of the total.
    if (it->is_regular_file(look) && !it->is_symlink(look)) {
      const std::uintmax_t size = it->file_size(look);
      if (!look) total += size;
    }
  }
  return total;
}

std::vector<std::string> Store::blob_names() const {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator top(folder_ / "blobs", ec);
  if (ec) return names;
  for (; top != fs::directory_iterator(); top.increment(ec)) {
    if (ec) break;
    const std::string prefix = top->path().filename().string();
    std::error_code look;
    if (prefix.size() != 2 || top->is_symlink(look) || !top->is_directory(look)) continue;
    fs::directory_iterator inner(top->path(), look);
    if (look) continue;
    for (; inner != fs::directory_iterator(); inner.increment(look)) {
      // An error inside one prefix folder ends only that folder; the outer loop goes on to the
      // next.
      if (look) break;
      const std::string name = inner->path().filename().string();
      // The name must be a digest that belongs in this prefix folder, so blob_path leads back to
      // the same file. A digest starting with "cd" found under "ab" is left out.
      if (is_digest(name) && name.starts_with(prefix) && plain_file(inner->path())) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void remove_backup_file(const fs::path& path) {
  const int error = seal::remove_file_entry(path);
  // A file that is already gone counts as removed, so a removal can be repeated.
  if (error != 0 && error != ENOENT)
    throw fs::filesystem_error("cannot remove", path, std::error_code(error, std::generic_category()));
}

std::string read_backup_file(const fs::path& path, std::uint64_t most) {
  try {
    // COPY_MOST caps the read even when the caller asks for more.
    return read_plain_file_within(path, static_cast<std::size_t>(std::min(most, COPY_MOST)));
  } catch (const Error&) {
    throw;
  } catch (...) {
    const std::exception& e = caught_expected();
    system_failure(path.string() + " cannot be read: " + e.what());
  }
}

namespace {

// The copy of one entry, read and checked; BackupError when missing or not matching.
std::string checked_copy(const Store& store, const Entry& entry, const std::string& point) {
  const fs::path path = store.blob_path(entry.sha256);
  // Tested apart from the read, so a missing copy and a wrong one get different messages.
  if (!plain_file(path)) throw BackupError("the copy of " + entry.path + " at point " + point + " is missing");
  std::string bytes;
  try {
    // The size in the manifest bounds the read. Whatever makes the read fail is reported as a
    // mismatch.
    bytes = read_plain_file_within(path, static_cast<std::size_t>(std::min(entry.size, COPY_MOST)));
  } catch (...) {
    caught_expected();
    throw BackupError("the copy of " + entry.path + " at point " + point + " does not match its record");
  }
  // The read may give fewer bytes than recorded, or as many with other content, so both size and
  // digest are compared.
  if (bytes.size() != entry.size || sha256_text(bytes) != entry.sha256)
    throw BackupError("the copy of " + entry.path + " at point " + point + " does not match its record");
  return bytes;
}

}  // namespace

// All the copies are held in memory together and returned only when each one has passed; a single
// bad copy throws and the caller gets none of them.
std::vector<std::pair<std::string, std::string>> rebuild(const Store& store, std::string_view name,
                                                         std::string_view part) {
  const Manifest manifest = store.read_manifest(name);
  const std::string point = point_words(name);
  std::vector<std::pair<std::string, std::string>> out;
  for (const Entry& entry : entries_of(manifest.data, part)) {
    std::string bytes = checked_copy(store, entry, point);
    out.emplace_back(entry.path, std::move(bytes));
  }
  return out;
}

void check_point(const Store& store, std::string_view name) {
  const Manifest manifest = store.read_manifest(name);
  const std::string point = point_words(name);
  // Keyed by digest and size together. A copy named in both parts with the same size is read once,
  // but the same digest recorded with sizes 10 and 12 is read for each, and at least one of them
  // fails.
  std::set<std::pair<std::string, std::uint64_t>> checked;
  for (const char* part : {"files", "store"})
    for (const Entry& entry : entries_of(manifest.data, part))
      if (checked.emplace(entry.sha256, entry.size).second) checked_copy(store, entry, point);
}

}  // namespace desktop::backup
