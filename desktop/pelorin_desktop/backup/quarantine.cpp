/*
 * Moves unvouched manifests into quarantine/ and tells the prune which digests the manifests there
 * need. The two results must be kept apart: an empty set means nothing is needed, while none means
 * the needs are unknown and no blob may be deleted.
 */
#include "desktop/pelorin_desktop/backup/quarantine.h"

#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/manifest.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {
namespace fs = std::filesystem;

std::optional<std::vector<std::string>> quarantined_needs(std::string_view bytes) {
  nlohmann::json data;
  try {
    data = strict_json(bytes);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
  // A files list is required, while store may be absent, which is why the loop below can skip a
  // part.
  if (!data.is_object() || !data.contains("files") || !data["files"].is_array()) return std::nullopt;
  if (data.contains("store") && !data["store"].is_array()) return std::nullopt;
  std::vector<std::string> needs;
  for (const char* part : {"files", "store"}) {
    if (!data.contains(part)) continue;
    for (const nlohmann::json& entry : data[part]) {
      // One bad entry voids the whole answer. A shortened list would pass for a complete one, and
      // the prune would delete the copies it left out.
      if (!entry.is_object() || !entry.contains("sha256") || !entry["sha256"].is_string()) return std::nullopt;
      const std::string& sha = entry["sha256"].get_ref<const std::string&>();
      if (!is_digest(sha)) return std::nullopt;
      needs.push_back(sha);
    }
  }
  return needs;
}

std::optional<std::set<std::string>> quarantine_needs(const fs::path& backup_folder) {
  const fs::path folder = backup_folder / QUARANTINE;
  std::set<std::string> needs;
  try {
    const std::optional<seal::FileStatus> at = seal::look(folder);
    // No folder means nothing was ever set aside here, so the empty set is a true answer and blobs
    // may be pruned.
    if (!at) return needs;
    if (seal::is_link_status(*at) || at->type != seal::EntryType::directory) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const std::optional<seal::FileStatus> entry = seal::look(it->path());
      // A subfolder or a link also makes the needs unknown, even beside manifests that read well.
      if (!entry || seal::is_link_status(*entry) || entry->type != seal::EntryType::regular) return std::nullopt;
      const std::optional<std::vector<std::string>> named =
          quarantined_needs(read_backup_file(it->path(), TEXT_FILE_MAX));
      if (!named) return std::nullopt;
      needs.insert(named->begin(), named->end());
    }
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
  return needs;
}

std::string set_aside(const fs::path& backup_folder, const std::string& name) {
  const fs::path folder = backup_folder / QUARANTINE;
  fs::create_directories(folder);
  // The name must end in ".json", as five characters are cut without a look: "0000000042.json"
  // gives "0000000042".
  const std::string stem = name.substr(0, name.size() - std::string_view(".json").size());
  std::string landed = name;
  // Tries "0000000042.json", then "0000000042.2.json", then "0000000042.3.json" until one is free.
  // The search must precede the rename, which can replace an existing file.
  for (int n = 2; seal::look(folder / landed); ++n) landed = stem + "." + std::to_string(n) + ".json";
  fs::rename(backup_folder / "manifests" / name, folder / landed);
  return landed;
}

}  // namespace desktop::backup
