/*
 * Compares a backup point with the live engine folder and gathers the answer for display. preview
 * goes from the settings to the store and the named manifest, then hands the rebuilt files to
 * difference, which indexes both sides by path and compares digests. A path whose bytes match on
 * both sides appears in no list.
 */
#include "desktop/pelorin_desktop/backup/restore_preview.h"

#include <algorithm>
#include <map>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "desktop/pelorin_desktop/walk/live_path.h"

namespace desktop::backup {

bool not_restored(std::string_view rel) {
  return std::find(NOT_RESTORED.begin(), NOT_RESTORED.end(), rel) != NOT_RESTORED.end();
}

Difference difference(Engine& engine, const std::vector<std::pair<std::string, std::string>>& files) {
  // Points into files rather than copying the bytes, so it is good only while files lives; a path
  // given twice keeps its last bytes.
  std::map<std::string, const std::string*> point;
  for (const auto& [path, bytes] : files)
    if (!not_restored(path)) point[path] = &bytes;
  std::map<std::string, std::pair<std::string, std::uint64_t>> live;
  for (const std::string& rel : live_files(engine).files) {
    if (not_restored(rel)) continue;
    const std::string bytes = read_backup_file(live_path(engine, rel), COPY_MOST);
    live[rel] = {sha256_text(bytes), bytes.size()};
  }
  Difference diff;
  for (const auto& [path, bytes] : point) {
    const auto found = live.find(path);
    if (found == live.end()) {
      diff.added.push_back({path, bytes->size()});
    } else if (found->second.first != sha256_text(*bytes)) {
      // Sizes run from live to restored: a live file of 10 bytes that the point holds at 12 gives
      // before 10, after 12.
      diff.changed.push_back({path, found->second.second, bytes->size()});
    }
  }
  for (const auto& [path, seen] : live)
    if (!point.contains(path)) diff.removed.push_back({path, seen.second});
  return diff;
}

Preview preview(Engine& engine, std::string_view name) {
  const Settings settings = read_settings(engine);
  const Store store(settings.folder);
  const Manifest manifest = store.read_manifest(name);
  Preview out;
  out.name = std::string(name);
  out.point = manifest.data["point"].get<std::uint64_t>();
  std::optional<TimePoint> made;
  if (manifest.data.contains("made") && manifest.data["made"].is_string()) {
    out.made = manifest.data["made"].get<std::string>();
    made = read_ts(*out.made);
  }
  out.when = made ? when_text(*made, *made + std::chrono::hours(24 * 800)) : "an unknown time";
  // An unchained digest only leaves this flag false; the preview is still built.
  out.trusted = chained(engine).contains(manifest.digest);
  out.difference = difference(engine, rebuild(store, name, "files"));
  return out;
}

}  // namespace desktop::backup
