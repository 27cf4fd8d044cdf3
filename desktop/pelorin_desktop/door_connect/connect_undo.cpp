/*
 * Takes connect's change back, by restoring the newest backup or, when that backup is a marker, by
 * removing the file. undo first checks parsed values: the entry must equal the recorded one, and
 * the file without it must equal the backup. Only then come the diff, the one question, a second
 * read and the write. A refusal or a "no" therefore leaves the file as it was.
 */
#include <cerrno>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/config_backups.h"
#include "desktop/pelorin_desktop/door_connect/config_diff.h"
#include "desktop/pelorin_desktop/door_connect/config_file.h"
#include "desktop/pelorin_desktop/door_connect/config_json.h"
#include "desktop/pelorin_desktop/door_connect/config_toml.h"
#include "desktop/pelorin_desktop/door_connect/connect_refusals.h"
#include "desktop/pelorin_desktop/door_connect/connect_step.h"
#include "seal/platform/file_io.h"

namespace desktop::door_connect {
namespace fs = std::filesystem;
namespace {

// Both loaders give the same JSON form, so the checks in undo need no separate path for TOML.
nlohmann::ordered_json parsed_as(bool toml, const std::string& path, std::string_view text) {
  return toml ? load_toml(path, text) : load_json(path, text);
}

// The value the backup holds: the empty object for a marker.
nlohmann::ordered_json backup_value(const fs::path& backup, bool toml) {
  if (is_marker(backup)) return nlohmann::ordered_json::object();
  const RawConfig raw = read_raw(backup);
  return parsed_as(toml, backup.string(), raw.text);
}

}  // namespace

nlohmann::ordered_json to_json(const UndoResult& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["restored"] = r.restored;
  out["config"] = r.config;
  out["backup"] = r.backup;
  out["diff"] = r.diff;
  out["sha256"] = r.sha256;
  return out;
}

UndoResult undo(const std::string& config_path, const UndoOptions& options) {
  const fs::path file = config_file(config_path);
  const std::string config = file.string();
  const std::vector<fs::path> listed = backups(file, options.backup_dir);
  if (listed.empty()) refuse("there is no backup made by connect for " + config + "; nothing to undo");
  // A reference into listed, which has to outlive each use of newest below.
  const fs::path& newest = listed.back();
  if (options.expect_backup && *options.expect_backup != newest.string()) {
    throw ChangedSince("the newest backup for " + config +
                       " is not the one shown; nothing was changed. Look at what Undo puts back again.");
  }
  const std::string table = options.toml ? std::string(TOML_TABLE) : options.top_key;
  const std::string& name = options.server_name;
  // The backup is parsed before the configuration is read, so a backup that does not parse stops
  // undo early.
  const nlohmann::ordered_json before_connect = backup_value(newest, options.toml);
  const RawConfig raw = read_raw(file);
  // The digest goes into the result even when nothing is written, so a caller can show the change
  // first and pass the digest back as expect_sha256.
  UndoResult result{.restored = false, .config = config, .backup = newest.string(), .diff = "", .sha256 = digest(raw)};
  if (options.expect_sha256 && digest(raw) != *options.expect_sha256) {
    throw ChangedSince(changed_since_sentence(config, "Undo showed what it puts back"));
  }
  auto say = [&](const std::string& text) {
    if (options.show) options.show(text);
  };
  const bool marker = is_marker(newest);
  // A missing file already matches a marker, so that case ends quietly with restored still false.
  // With a real backup it is a refusal.
  if (!raw.present) {
    if (marker) {
      say(config + " is not there, as before connect; nothing to undo");
      return result;
    }
    refuse(config +
           " is not there: it was deleted after connect wrote it, so Undo will not bring it back; nothing was changed. "
           "The copy from before connect is " +
           newest.string() + ", if you want it back.");
  }
  const nlohmann::ordered_json data = parsed_as(options.toml, config, raw.text);
  // The comparison needs the entry as it was written at connect time; rebuilding it now could give
  // another command or store path.
  const std::optional<nlohmann::ordered_json> wrote = read_companion(newest);
  if (!wrote) {
    refuse("what connect wrote into " + config + " is not on record beside " + newest.string() +
           ", so Undo cannot tell it from your own edits; nothing was changed. Take the " + table + "." + name +
           " entry out by hand.");
  }
  const auto servers = data.find(table);
  // The is_object test comes before contains and before the index further down, so a table key
  // holding a string or an array counts as having no entry.
  const bool has_entry = servers != data.end() && servers->is_object() && servers->contains(name);
  if (!has_entry) {
    refuse("the " + table + "." + name + " entry is not in " + config +
           " any more; nothing to undo, and nothing was changed.");
  }
  if (!same_value((*servers)[name], *wrote)) {
    refuse("the " + table + "." + name + " entry in " + config +
           " is not the one connect wrote (it was edited since); putting back " + newest.string() +
           " would lose that edit, so nothing was changed. Take the entry out by hand if you mean to.");
  }
  nlohmann::ordered_json copy = data;
  copy[table].erase(name);
  // If the backup is {} and the file now holds just the table with the entry, erasing the entry
  // leaves an empty table; dropping that too gives {} again. A table the backup already had stays,
  // even when empty.
  if (copy[table].empty() && !before_connect.contains(table)) copy.erase(table);
  // Whatever still differs here was changed by someone else after connect, and restoring the whole
  // backup would lose it.
  if (!same_value(copy, before_connect)) {
    std::string paths;
    for (const std::string& path : changed_paths(before_connect, copy)) paths += (paths.empty() ? "" : ", ") + path;
    refuse(config + " has changed since connect wrote it (" + paths + "); putting back " + newest.string() +
           " would undo that too, so nothing was changed. Take the " + table + "." + name +
           " entry out by hand, or copy the backup over the file yourself if you mean to.");
  }
  // The diff runs from the present file to the restored one; a marker's after side is empty
  // because the file goes away.
  result.diff =
      unified_diff(masked_view(data, table, name), marker ? "" : masked_view(before_connect, table, name), config);
  say(result.diff);
  const std::string prompt = marker ? "remove " + config + ", which connect made? [y/N] "
                                    : "put " + newest.string() + " back as " + config + "? [y/N] ";
  // Without a confirm function nothing is written, and the caller gets the result as a preview.
  if (!options.confirm || !options.confirm(prompt)) return result;
  // The question may have stood open for a long time, so the file is read again and compared with
  // the bytes that were checked.
  if (!same_read(read_bytes(file), raw)) throw ChangedSince(changed_since_sentence(config, "it was read"));
  if (marker) {
    // ENOENT means the file vanished after the second read, which is the wanted end state, so it
    // is not a failure.
    if (const int error = seal::remove_file_entry(file); error != 0 && error != ENOENT) {
      system_failure("could not remove " + config + ": " + std::error_code(error, std::generic_category()).message());
    }
    say("removed " + config + ": there was no file before connect");
  } else {
    // The backup's bytes are written, not its parsed value laid out anew, so spacing and any byte
    // order mark come back too.
    const RawConfig kept = read_bytes(newest);
    atomic_write(file, kept.bytes, raw, config);
    say("put back " + newest.string());
  }
  result.restored = true;
  return result;
}

}  // namespace desktop::door_connect
