/*
 * Makes a backup, or confirms that the newest one still holds, and answers for the state of the
 * backup folder. back_up reads the settings, gathers the point, lets confirm_newest try to reuse
 * the newest manifest, falls back to write_point, then prunes and saves the note. A manifest
 * counts as trusted when chained, which reads the record, holds its digest; the lines sealed here
 * put it there. due and health take their times from that same record, while the note adds the
 * last failure. verify and points read the folder and compare it with the record.
 */
#include "desktop/pelorin_desktop/backup/make_backup.h"

#include <chrono>
#include <filesystem>

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_note.h"
#include "desktop/pelorin_desktop/backup/backup_point.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/prune.h"
#include "desktop/pelorin_desktop/backup/whole_write.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// due asks for a backup after one INTERVAL and health calls it late after two, which leaves 12
// hours for the due backup to happen.
constexpr hours INTERVAL{12};
constexpr hours TOO_OLD{24 * 7};

// A time a backup row gave: the earliest time there is stands for a row with no readable time.
bool known(TimePoint at) { return at != TimePoint::min(); }

std::string when_words(TimePoint at, TimePoint now) { return known(at) ? when_text(at, now) : "at an unknown time"; }

// The earliest time only marks an unreadable one, so a fixed text is given in place of formatting
// it.
std::string stamp(TimePoint at) { return known(at) ? ts_text(at) : "0001-01-01T00:00:00.000000Z"; }

// "Oct 18, 2026, 2:14 PM" in the person's zone: the date and year always, as the clock-time
// words give them for a moment seen from another year.
std::string dated_local(TimePoint at) { return when_text(at, at + hours(24 * 800)); }

// This only picks the wording of an amber reason in health, so a failed look counts as no folder,
// and a link is not taken for one.
bool legacy_folder(Engine& engine) {
  try {
    const std::optional<seal::FileStatus> old = seal::look(engine.root() / BACKUP_DIR);
    return old && old->type == seal::EntryType::directory && !seal::is_link_status(*old);
  } catch (...) {
    caught_expected();
    return false;
  }
}

// The backup of a point not in the folder yet: its copies, then its manifest, then its line.
std::string write_point(Engine& engine, const Store& store, Point& point, TimePoint now) {
  store.make();
  // The copies go down before the manifest that names them, so a stop part way leaves blobs
  // without a manifest, not a manifest whose copies were never written.
  for (const std::vector<Entry>* part : {&point.files, &point.store})
    for (const Entry& entry : *part) {
      const auto bytes = point.missing.find(entry.sha256);
      if (bytes == point.missing.end()) continue;
      store.put_blob(entry.sha256, bytes->second);
      // Erasing lets the bytes go once they are on disk, and a later entry with the same digest
      // then finds nothing left to write.
      point.missing.erase(bytes);
    }
  // The size of the head is the point's number: a head of size 42 gives the manifest
  // 0000000042.json.
  const auto number = static_cast<std::uint64_t>(point.head.size());
  const nlohmann::json manifest{{"files", entries_json(point.files)},
                                {"head", point.head_json()},
                                {"made", ts_text(now)},
                                {"point", number},
                                {"store", entries_json(point.store)},
                                {"v", 1}};
  const std::string bytes = canonical(manifest);
  const std::string name = manifest_name(number);
  write_whole(store.manifest_path(name), bytes);
  // The digest is taken over the very bytes written, because manifest_of digests the bytes it
  // reads and the two must agree for the manifest to be vouched for.
  const std::string digest = sha256_text(bytes);
  const std::string ts = ts_text(now);
  // Until this line is sealed the manifest stands unvouched; if that fails, a later run can still
  // take the manifest up through confirm_newest when the point is exactly the same.
  add_line(engine,
           {{"event", "backup"},
            {"files", point.files.size()},
            {"manifest", name},
            {"point", number},
            {"sha256", digest},
            {"ts", ts}},
           std::string(BY_BACKUP),
           "backed up " + std::to_string(point.files.size()) + " files at point " + std::to_string(number),
           {{"backup", digest}, {"backed_up_at", ts}});
  return name;
}

// Confirms the newest manifest when it is the point now: true when it was, with its line sealed.
bool confirm_newest(Engine& engine, const Store& store, const Point& point, TimePoint now) {
  const std::vector<std::string> names = store.manifest_names();
  if (names.empty()) return false;
  const std::string& newest = names.back();
  const Manifest manifest = store.read_manifest(newest);
  const nlohmann::json& data = manifest.data;
  // Lists compare in order and entry by entry, so a changed size, a changed digest or another
  // order of the files makes a new point.
  bool same = data["files"] == entries_json(point.files) && data.contains("store") && data["store"].is_array();
  const bool vouched = chained(engine).contains(manifest.digest);
  // A manifest the record does not vouch for is taken up only when it is exactly this point.
  if (same && !vouched)
    same = data["store"] == entries_json(point.store) && data.contains("head") && data["head"] == point.head_json();
  // For a vouched manifest equal files are enough: a head or store part that has moved on by
  // itself does not lead to a new point.
  if (!same) return false;
  // Equal entries do not show that the copies are still whole, so they are read and checked before
  // a line is sealed; a bad one throws, and back_up records a failed try.
  check_point(store, newest);
  const auto number = data["point"].get<std::uint64_t>();
  const std::string ts = ts_text(now);
  const nlohmann::json fields{{"backup", manifest.digest}, {"backed_up_at", ts}};
  // Both branches seal the same two fields as write_point. The event differs: "backup-checked" for
  // a manifest already vouched for, "backup" for one that this line vouches for.
  if (vouched) {
    add_line(
        engine,
        {{"event", "backup-checked"}, {"manifest", newest}, {"point", number}, {"sha256", manifest.digest}, {"ts", ts}},
        std::string(BY_BACKUP), "checked the backup of point " + std::to_string(number) + ": nothing changed since",
        fields);
  } else {
    add_line(engine,
             {{"event", "backup"},
              {"files", point.files.size()},
              {"manifest", newest},
              {"point", number},
              {"sha256", manifest.digest},
              {"ts", ts}},
             std::string(BY_BACKUP), "sealed the backup of point " + std::to_string(number), fields);
  }
  return true;
}

}  // namespace

BackupResult back_up(Engine& engine, TimePoint now) {
  BackupResult result;
  Settings settings;
  try {
    settings = read_settings(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    result.error = message_of(e);
    result.state = record_failure(engine, now, result.error);
    return result;
  }
  if (!settings.chosen) {
    result.error = std::string(NOT_PICKED);
    result.state = read_state(engine);
    return result;
  }
  try {
    const Store store(settings.folder);
    Point point = gather_point(engine, store);
    // Before anything is written: an empty record has no point to keep.
    if (point.head.size() == 0) throw BackupError(std::string(NOTHING_SEALED));
    if (!confirm_newest(engine, store, point, now)) result.made = write_point(engine, store, point, now);
    // Pruning waits until the present point is confirmed or written, so a try that fails before
    // then removes no old point here.
    result.pruned = prune(engine, settings, now);
    nlohmann::ordered_json members;
    // Null is how health knows that no failure stands.
    members["last_failed"] = nullptr;
    members["reason"] = nullptr;
    members["last_ok"] = ts_text(now);
    // Measured after the prune, so the size is that of the folder as it now stands.
    members["use"] = store.use();
    if (result.pruned) members["pruned"] = *result.pruned;
    result.state = save_state(engine, members);
    // Set last: a throw from prune or save_state also ends as a failed try, even with made already
    // filled, so read ok before made.
    result.ok = true;
  } catch (...) {
    const std::exception& e = caught_expected();
    result.ok = false;
    result.error = message_of(e);
    result.state = record_failure(engine, now, result.error);
  }
  return result;
}

ScheduledBackup run_scheduled(Engine& engine, TimePoint now) {
  if (!due(engine, false, now)) return {true, false, std::string(NOT_DUE)};
  const BackupResult backup = back_up(engine, now);
  if (!backup.ok) return {false, false, "the backup did not happen: " + backup.error};
  if (backup.made) return {true, true, "backed up point " + point_words(*backup.made)};
  return {true, false, "backed up; nothing changed since the last point"};
}

bool due(Engine& engine, bool sealed_something, TimePoint now) {
  if (sealed_something) return true;
  std::optional<TimePoint> last;
  try {
    last = last_backed_up(engine);
  } catch (...) {
    // A record that cannot be read answers yes, so doubt leads to a backup try.
    caught_expected();
    return true;
  }
  if (!last || *last > now + AHEAD_ALLOWED) return true;
  // With the last backup at 06:00 this is false at 17:59 and true at 18:00. A row with no readable
  // time holds the earliest time and is due as well.
  return *last <= now - INTERVAL;
}

std::pair<std::string, std::string> health(Engine& engine, TimePoint now) {
  const std::optional<TimePoint> last = last_backed_up(engine);
  // Asked first, because a time ahead of the clock would pass the age tests below as a recent
  // backup.
  if (last && *last > now + AHEAD_ALLOWED) return {"amber", std::string(CLOCK_AHEAD)};
  Settings settings;
  try {
    settings = read_settings(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {"amber", std::string(SETTINGS_UNREADABLE) + message_of(e)};
  }
  const std::string old = last ? "the last good backup was " + when_words(*last, now) : "";
  const bool too_old = last && *last < now - TOO_OLD;
  // With no folder picked the note is not consulted; a backup older than 7 days is named ahead of
  // the reason.
  if (!settings.chosen) {
    const std::string reason(legacy_folder(engine) ? LEGACY : NOT_PICKED);
    return {"amber", too_old ? std::string(OLD) + " (" + old + "); " + reason : reason};
  }
  const nlohmann::ordered_json note = read_state(engine);
  // A last_failed that is text but not a time still counts as a failure when there is no backup at
  // all, but it cannot be compared with the last good one below.
  const auto failed_at = note.contains("last_failed") && note["last_failed"].is_string()
                             ? read_ts(note["last_failed"].get<std::string>())
                             : std::nullopt;
  const bool failed = note.contains("last_failed") && !note["last_failed"].is_null();
  std::string reason = note.contains("reason") && note["reason"].is_string() ? note["reason"].get<std::string>() : "";
  if (reason.empty()) reason = "no reason given";
  if (!last) {
    return {"amber", failed ? std::string(NONE_YET) + "; the last try failed: " + reason : std::string(NONE_YET)};
  }
  // The longest age goes first, since a backup 8 days old would also pass the 24-hour test. At 30
  // hours the answer is late; a failure is named only for a newer backup, and only if it came no
  // earlier than that backup.
  if (too_old) return {"amber", std::string(OLD) + " (" + old + ")"};
  if (*last < now - 2 * INTERVAL) return {"amber", std::string(LATE) + old};
  if (failed_at && *failed_at >= *last) return {"amber", std::string(LAST_FAILED) + reason};
  return {"green", ""};
}

nlohmann::json standing(Engine& engine) {
  // Writing the note out and parsing it again turns the ordered json into the plain kind this
  // returns.
  nlohmann::json note = nlohmann::json::parse(read_state(engine).dump());
  try {
    const std::optional<TimePoint> last = last_backed_up(engine);
    // The record's time replaces whatever last_ok the note holds.
    note["last_ok"] = last ? nlohmann::json(stamp(*last)) : nlohmann::json(nullptr);
  } catch (...) {
    caught_expected();
    note["last_ok"] = nullptr;
  }
  return note;
}

std::vector<std::string> verify(Engine& engine, const std::optional<Settings>& given) {
  const Settings settings = given ? *given : read_settings(engine);
  const Store store(settings.folder);
  // Read outside any try, so an unreadable record ends the check instead of making every manifest
  // look unvouched.
  const std::map<std::string, BackupRow> vouched = chained(engine);
  std::vector<std::string> problems;
  for (const std::string& name : store.manifest_names()) {
    Manifest manifest;
    try {
      manifest = store.read_manifest(name);
    } catch (...) {
      const std::exception& e = caught_expected();
      problems.push_back("manifest " + name + " cannot be read: " + message_of(e));
      continue;
    }
    if (!vouched.contains(manifest.digest))
      problems.push_back("manifest " + name + " is not in the chain, so it is not trusted");
    // Only presence is asked here; the loop below reads each blob once, however many manifests
    // share it. A manifest that is not vouched for has its copies looked for too.
    for (const char* part : {"files", "store"})
      for (const Entry& e : entries_of(manifest.data, part))
        if (!store.has_blob(e.sha256))
          problems.push_back("manifest " + name + ": the copy of " + e.path + " is missing");
  }
  // A blob's name is its digest, so it can be checked without a manifest, and blobs that no
  // manifest names are checked as well.
  for (const std::string& blob : store.blob_names()) {
    const std::string shown = blob.substr(0, 16);
    try {
      const std::string bytes = read_backup_file(store.blob_path(blob), COPY_MOST);
      if (sha256_text(bytes) != blob)
        problems.push_back("blob " + shown + " does not match its name: its bytes were changed");
    } catch (...) {
      const std::exception& e = caught_expected();
      problems.push_back("blob " + shown + " cannot be read: " + message_of(e));
    }
  }
  return problems;
}

std::vector<PointRow> points(Engine& engine) {
  const Settings settings = read_settings(engine);
  const Store store(settings.folder);
  std::map<std::string, BackupRow> vouched;
  try {
    vouched = chained(engine);
  } catch (...) {
    caught_expected();
    // Nothing the record cannot show is trusted.
  }
  std::vector<PointRow> rows;
  const std::vector<std::string> names = store.manifest_names();
  // The names come oldest first, so walking them backwards gives the newest first.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    PointRow row;
    row.name = *it;
    // A manifest that cannot be read still gets a row, with its name and the problem, and the walk
    // goes on.
    try {
      const Manifest manifest = store.read_manifest(*it);
      const nlohmann::json& data = manifest.data;
      // manifest_of has already checked point and files, so they are read without a test; made is
      // not checked there and is tested here.
      row.point = data["point"].get<std::uint64_t>();
      std::optional<TimePoint> made;
      if (data.contains("made") && data["made"].is_string()) {
        row.made = data["made"].get<std::string>();
        made = read_ts(*row.made);
      }
      row.when = made ? dated_local(*made) : "an unknown time";
      row.files = data["files"].size();
      row.trusted = vouched.contains(manifest.digest);
      if (!row.trusted) row.problem = "not in the chain, so it is not trusted";
    } catch (...) {
      const std::exception& e = caught_expected();
      row.trusted = false;
      row.problem = message_of(e);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace desktop::backup
