/*
 * Reads all the manifests in the backup folder, splits them into points to keep and points to set
 * aside, and gives the kept ones to plan_prune as plain sizes and times. The refusals raised here
 * come before the first move or removal, so the checks must stay above that step. Then the order
 * matters: unvouched manifests move to quarantine/, dropped manifests go, and last the blobs that
 * no remaining or quarantined manifest names. The outcome is told in one line, which is both
 * sealed and returned.
 */
#include "desktop/pelorin_desktop/backup/prune.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/prune_plan.h"
#include "desktop/pelorin_desktop/backup/quarantine.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {
namespace {

constexpr std::string_view REFUSED = "the prune was refused: ";

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string plural(std::size_t n, const std::string& word) { return word + (n == 1 ? "" : "s"); }

// Keeps a manifest together with the file name it was read under, since later steps find, move and
// remove it by name.
struct Read {
  std::string name;
  Manifest manifest;
};

}  // namespace

std::optional<std::string> prune(Engine& engine, const Settings& settings, TimePoint now) {
  const Store store(settings.folder);
  std::vector<Read> all;
  for (const std::string& name : store.manifest_names()) {
    // One manifest that cannot be read stops the whole prune. If it were passed over, the blobs it
    // names would look unneeded further down and be deleted.
    try {
      all.push_back({name, store.read_manifest(name)});
    } catch (...) {
      const std::exception& e = caught_expected();
      throw BackupError(std::string(REFUSED) + "manifest " + name + " cannot be read: " + e.what());
    }
  }
  // From here on there is at least one point, which the later kept.back() depends on.
  if (all.empty()) return std::nullopt;

  const std::map<std::string, BackupRow> vouched = chained(engine);
  std::vector<std::string> aside;
  // These point into all, which must not grow any more: another push_back could move its elements
  // and leave the pointers dangling.
  std::vector<const Read*> kept;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The last manifest is kept even when its digest is not in the chain. With points 5, 6 and 7
    // and only 6 vouched for, 5 is set aside while 6 and 7 are kept; a plan that drops anything is
    // then refused because of 7.
    if (i + 1 < all.size() && !vouched.contains(all[i].manifest.digest)) {
      aside.push_back(all[i].name);
    } else {
      kept.push_back(&all[i]);
    }
  }
  if (!aside.empty()) {
    // Looked at before anything moves, since a link in place of the folder would carry the
    // manifests to wherever it leads.
    const std::optional<seal::FileStatus> q = seal::look(settings.folder / QUARANTINE);
    if (q && seal::is_link_status(*q))
      throw BackupError(std::string(REFUSED) + "quarantine/ in the backup folder is a link");
  }

  // What each remaining point holds, each blob looked at once.
  std::map<std::string, std::uint64_t> blob_sizes;
  std::vector<PointInfo> infos;
  std::uint64_t counted = 0;
  for (const Read* r : kept) {
    PointInfo info;
    info.name = r->name;
    const nlohmann::json& data = r->manifest.data;
    // A made that is missing or not text leaves info.made empty, and the day rule then passes over
    // the point; the size limit can still drop it.
    if (data.contains("made") && data["made"].is_string()) info.made = read_ts(data["made"].get<std::string>());
    for (const char* part : {"files", "store"})
      for (const Entry& e : entries_of(data, part)) {
        // The insert succeeds only the first time a digest is seen, so a 100-byte blob named by
        // three points is measured once and adds 100 to counted, not 300.
        auto [at, fresh] = blob_sizes.try_emplace(e.sha256, 0);
        if (fresh) {
          at->second = store.size_of(store.blob_path(e.sha256));
          counted += at->second;
        }
        // Each point still lists the blob with its size, because plan_prune needs to know which
        // points share it.
        info.blobs.emplace(e.sha256, at->second);
      }
    info.size = store.size_of(store.manifest_path(r->name));
    counted += info.size;
    info.restorable = restorable(data);
    infos.push_back(std::move(info));
  }
  const std::uint64_t use = store.use();
  // The bytes in the folder that no kept point accounts for: 1000 in use with 900 counted gives
  // 100. The test keeps the unsigned subtraction from wrapping when more was counted than is in
  // use.
  const std::uint64_t beside = use > counted ? use - counted : 0;
  const PrunePlan plan = plan_prune(infos, settings.limit_bytes, now, settings.keep_days, beside);

  // A folder over its limit with nothing to drop goes on, so that the person is told about it.
  if (plan.drop.empty() && plan.total <= settings.limit_bytes && aside.empty()) return std::nullopt;

  if (!plan.drop.empty()) {
    // Nothing goes unless every point left is the record's and the points never dropped rebuild whole.
    for (const Read* r : kept) {
      // Can fail only for the newest point, as the other unvouched ones were set aside above.
      if (!vouched.contains(r->manifest.digest))
        throw BackupError(std::string(REFUSED) + "manifest " + r->name + " is not in the chain, so it is not trusted");
      // This asks only that each copy is present, for the points about to be dropped as well; the
      // points that must survive get the closer check_point below.
      for (const char* part : {"files", "store"})
        for (const Entry& e : entries_of(r->manifest.data, part))
          if (!store.has_blob(e.sha256))
            throw BackupError(std::string(REFUSED) + "manifest " + r->name + ": the copy of " + e.path + " is missing");
    }
    // The same two points plan_prune guards: the newest and the newest restorable one. Being a
    // set, it holds one name when they are the same point, which is then checked once.
    std::set<std::string> guarded{kept.back()->name};
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      if (restorable((*it)->manifest.data)) {
        guarded.insert((*it)->name);
        break;
      }
    for (const std::string& name : guarded) {
      try {
        check_point(store, name);
      } catch (...) {
        const std::exception& e = caught_expected();
        throw BackupError(std::string(REFUSED) + "the point it keeps does not check out: " + e.what());
      }
    }
  }

  // Must come before quarantine_needs is called, so that the digests named by the manifests moved
  // now are counted as needed and their blobs stay.
  for (const std::string& name : aside) set_aside(settings.folder, name);
  // Manifests go before their blobs: a stop in between leaves blobs nobody names, not a manifest
  // whose copies are gone.
  for (const std::string& name : plan.drop) remove_backup_file(store.manifest_path(name));

  bool blobs_kept_for_quarantine = false;
  // Setting a manifest aside frees no blob, so blobs are gone through only when a point was
  // dropped.
  if (!plan.drop.empty()) {
    const std::optional<std::set<std::string>> quarantined = quarantine_needs(settings.folder);
    // None means that some need in quarantine/ is unknown, and then no blob can be shown to be
    // unneeded.
    if (!quarantined) {
      blobs_kept_for_quarantine = true;
    } else {
      // A blob stays if quarantine/ or one remaining point names it. If dropped point 3 names a
      // and b, and kept point 4 names b, only a is removed.
      std::set<std::string> needed = *quarantined;
      const std::set<std::string> gone(plan.drop.begin(), plan.drop.end());
      for (const Read* r : kept) {
        if (gone.contains(r->name)) continue;
        for (const char* part : {"files", "store"})
          for (const Entry& e : entries_of(r->manifest.data, part)) needed.insert(e.sha256);
      }
      // Only files whose place and name are a blob's: anything else under blobs/ is not ours.
      for (const std::string& blob : store.blob_names())
        if (!needed.contains(blob)) remove_backup_file(store.blob_path(blob));
    }
  }

  std::string line;
  if (!plan.drop.empty()) {
    std::vector<std::string> numbers;
    for (const std::string& name : plan.drop) numbers.push_back(point_words(name));
    line = "Dropped " + std::to_string(plan.drop.size()) + " old backup " + plural(plan.drop.size(), "point") + " (" +
           joined(numbers) + "). The newest point, every point from the last 24 hours and one a day for " +
           std::to_string(settings.keep_days) + " days are kept while the limit of " + size_text(settings.limit_bytes) +
           " allows; the size limit comes first.";
  } else if (plan.total > settings.limit_bytes) {
    // True because plan_prune goes on dropping unguarded points while the total is over the limit:
    // still over with an empty drop list means that all the points are guarded.
    line = "The backup is over its limit of " + size_text(settings.limit_bytes) +
           ", and every point in it is one that is never dropped.";
  }
  if (!aside.empty())
    line += " Set aside " + std::to_string(aside.size()) + " backup " + plural(aside.size(), "point") +
            " the record does not vouch for, into quarantine/ in the backup folder: " + joined(aside) + ".";
  if (blobs_kept_for_quarantine)
    line += " No copy was deleted, since a file in quarantine/ in the backup folder cannot be read as a backup point.";
  // Measured again after the removals, since blobs held back for quarantine/ can make the folder
  // larger than the plan's total.
  if (store.use() > settings.limit_bytes)
    line += " It is still over the limit: raise the limit or pick a bigger folder.";
  // The added sentences start with a space to follow the first one; when there is no first one,
  // that space is taken off.
  if (line.starts_with(' ')) line.erase(0, 1);

  nlohmann::json event{{"event", "prune"}, {"dropped", plan.drop}, {"line", line}, {"ts", ts_text(now)}};
  if (!aside.empty()) event["set_aside"] = aside;
  add_line(engine, event, std::string(BY_BACKUP), line, {{"pruned", plan.drop}});
  return line;
}

}  // namespace desktop::backup
