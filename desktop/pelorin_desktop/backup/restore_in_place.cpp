/*
 * Puts the engine files back to one backup point in the live folder. The owner's consent, the
 * sealed store, the manifest's place in the chain and the rebuilt files are all settled first;
 * only then is the memory lock taken and the difference handed to put_back. The run ends either
 * with a restore row and a result, or with a partial row and a BackupError. The lock is held until
 * the function is left, so it covers those rows too.
 */
#include "desktop/pelorin_desktop/backup/restore_in_place.h"

#include <string>

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/put_back.h"
#include "desktop/pelorin_desktop/backup/restore_preview.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"

namespace desktop::backup {

RestoreResult restore(Engine& engine, std::string_view name, bool owner_confirmed, TimePoint now) {
  if (!owner_confirmed) refuse("a restore needs the owner's confirmation; nothing was restored");
  if (const std::optional<std::string> problem = store_problem(engine))
    throw BackupError("nothing was restored, the sealed store does not check out: " + *problem);
  const Settings settings = read_settings(engine);
  const Store store(settings.folder);
  const Manifest manifest = store.read_manifest(name);
  const std::string shown(name);
  // Looked up by the digest of the bytes, not by name: a manifest changed under the same name has
  // another digest and is refused.
  if (!chained(engine).contains(manifest.digest))
    throw BackupError("point " + shown + " is not in the chain, so it is not trusted; nothing was restored");
  // All the files are rebuilt before the lock and the first write, so a copy that fails here
  // leaves the live folder untouched.
  const auto files = rebuild(store, name, "files");
  const auto point = manifest.data["point"].get<std::uint64_t>();
  const std::string points = std::to_string(point);

  // Nothing is written before the memory lock is had: a lock held elsewhere refuses here.
  const memory::MemoryLock lock(engine);
  // Taken under the lock, so another holder's memory write cannot slip in between the comparison
  // and the steps. After a partial restore a new run compares afresh, and files already put back
  // need no second step.
  const Difference diff = difference(engine, files);
  const PutBackWords words{"restored from the backup of point " + points, "restore-removed", point, now};
  const PutBack done = put_back(engine, diff, files, words);
  const std::string ts = ts_text(now);
  if (done.stopped) {
    const PutBackStop& stop = *done.stopped;
    // With 10 files to change and a failure at the fourth, this reads "3 of 10", as done counts
    // finished steps only.
    std::string message = "The restore stopped partway: " + std::to_string(done.done) + " of " +
                          std::to_string(diff.total()) + " files were put back. " + stop.path +
                          " stopped it: " + stop.reason +
                          ". Close any program that has it open and run the restore again to finish it.";
    // The partial row is tried before the error is raised. If it fails as well, its reason is
    // added to the message, so the first failure is not hidden by the second.
    try {
      add_line(engine,
               {{"event", "restore-partial"},
                {"by", "the owner"},
                {"done", done.done},
                {"manifest", shown},
                {"of", diff.total()},
                {"point", point},
                {"reason", stop.message},
                {"sha256", manifest.digest},
                {"stopped_at", stop.path},
                {"ts", ts}},
               std::string(BY_PERSON), message, {{"restore_partial", manifest.digest}});
    } catch (...) {
      const std::exception& e = caught_expected();
      message += std::string(" The record of this partial restore could not be written either: ") + e.what();
    }
    throw BackupError(message);
  }
  // Written only after every step has succeeded, so a restore row stands for a complete restore.
  add_line(engine,
           {{"event", "restore"},
            {"by", "the owner"},
            {"manifest", shown},
            {"point", point},
            {"sha256", manifest.digest},
            {"ts", ts}},
           std::string(BY_PERSON), "the owner restored the engine files to point " + points,
           {{"restore", manifest.digest}});
  RestoreResult result;
  result.ok = true;
  result.point = point;
  const LedgerRows rows = sealed_rows(engine);
  // A fallback from the position, counted from zero: 12 rows give 11. The last row's own seq
  // replaces it below when that is an integer.
  result.row = rows ? static_cast<std::int64_t>(rows->size()) - 1 : 0;
  if (rows && !rows->empty()) {
    const nlohmann::json last = rows->back().json();
    if (last.contains("seq") && last["seq"].is_number_integer()) result.row = last["seq"].get<std::int64_t>();
  }
  // The planned counts are also the finished ones here, because a stop would have thrown above.
  result.added = diff.added.size();
  result.removed = diff.removed.size();
  result.changed = diff.changed.size();
  return result;
}

}  // namespace desktop::backup
