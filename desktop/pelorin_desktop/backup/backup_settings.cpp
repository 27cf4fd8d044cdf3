/*
 * Reads, checks and writes the backup settings. Reading goes from read_settings to settings_of,
 * which lays the file's members over the defaults and sends a named folder through check_target.
 * Saving starts from the same read, applies the changes, seals the new bytes and reads them once
 * more, so what the caller gets has passed the same checks as any later read.
 */
#include "desktop/pelorin_desktop/backup/backup_settings.h"

#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {
namespace {

// A whole number, a true or false not counting, of at least least.
std::optional<std::uint64_t> whole_at_least(const nlohmann::json& value, std::uint64_t least) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n >= least) return n;
  } else if (value.is_number_integer()) {
    // Signed values arrive here, such as a number built in code from an int. The sign is tested
    // before the cast, since -1 would otherwise turn into 18446744073709551615 and pass any lower
    // bound.
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) >= least) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Only an absent member takes the fallback. One that is present but null, a fraction or too small
// is refused, so keep_newest 0 fails against its least of 1 while keep_days 0 is accepted.
std::uint64_t member(const nlohmann::json& data, const char* name, std::uint64_t fallback, std::uint64_t least) {
  if (!data.contains(name)) return fallback;
  const std::optional<std::uint64_t> n = whole_at_least(data[name], least);
  if (!n) refuse(std::string("backup.json: ") + name + " is not a whole number of at least " + std::to_string(least));
  return *n;
}

// chosen stays false, which later keeps settings_bytes from writing this folder into the file.
Settings defaults(Engine& engine) {
  Settings settings;
  settings.folder = engine.root() / BACKUP_DIR;
  return settings;
}

}  // namespace

Settings settings_of(Engine& engine, std::string_view bytes, System system) {
  nlohmann::json data;
  try {
    data = strict_json(bytes);
  } catch (const Error& e) {
    refuse(std::string("backup.json is not readable JSON: ") + e.what());
  }
  // The object test guards the lookups after it. A missing v, a v that is not a whole number and a
  // v of 2 all end in the same refusal.
  const auto v = data.is_object() && data.contains("v") ? whole_at_least(data["v"], 0) : std::nullopt;
  if (!v || *v != 1) refuse("backup.json is not version 1 backup settings");
  Settings settings = defaults(engine);
  std::optional<std::string> folder;
  if (data.contains("folder")) {
    const nlohmann::json& given = data["folder"];
    // Text made only of blanks counts as no path; other text is passed on with its blanks
    // untouched.
    if (!given.is_string() || given.get<std::string>().find_first_not_of(" \t\r\n\v\f") == std::string::npos)
      refuse("backup.json: folder is not a folder path");
    folder = given.get<std::string>();
  }
  settings.limit_bytes = member(data, "limit_bytes", settings.limit_bytes, 1);
  settings.keep_newest = member(data, "keep_newest", settings.keep_newest, 1);
  settings.keep_days = member(data, "keep_days", settings.keep_days, 0);
  // The folder is checked last, so a bad number is refused before check_target runs.
  if (folder) {
    // The file holds the full path the program wrote: a "~" there is not expanded.
    settings.folder = check_target(engine, *folder, std::nullopt, system);
    settings.chosen = true;
  }
  return settings;
}

Settings read_settings(Engine& engine, System system) {
  const std::filesystem::path path = engine.root() / SETTINGS_FILE;
  // Defaults stand in only for a file that is not there. One that exists but cannot be read raises
  // below, so a chosen folder is not silently swapped for the default.
  if (!seal::look(path)) return defaults(engine);
  std::string bytes;
  try {
    bytes = read_plain_file_within(path, STATE_FILE_MAX);
  } catch (...) {
    const std::exception& e = caught_expected();
    system_failure(std::string("backup.json cannot be read: ") + e.what());
  }
  return settings_of(engine, bytes, system);
}

// Writes only the members known here, so a member that settings_of passed over is gone after the
// next save.
std::string settings_bytes(const Settings& settings) {
  nlohmann::ordered_json data;
  data["v"] = 1;
  data["limit_bytes"] = settings.limit_bytes;
  data["keep_newest"] = settings.keep_newest;
  data["keep_days"] = settings.keep_days;
  if (settings.chosen) data["folder"] = settings.folder.string();
  return dump_json(data, INDENTED_ESCAPED) + "\n";
}

Settings save_settings(Engine& engine, const std::optional<std::string>& folder,
                       const std::optional<nlohmann::json>& limit_bytes,
                       const std::optional<std::filesystem::path>& home, System system) {
  Settings settings = read_settings(engine, system);
  if (folder) {
    settings.folder = check_target(engine, *folder, home, system);
    settings.chosen = true;
  }
  if (limit_bytes) {
    // Both changes are judged before anything is sealed: a good folder given with a limit of 0
    // leaves the file as it was.
    const std::optional<std::uint64_t> limit = whole_at_least(*limit_bytes, 1);
    if (!limit) refuse(std::string(LIMIT_REFUSED));
    settings.limit_bytes = *limit;
  }
  seal_now(engine, std::string(SETTINGS_FILE), settings_bytes(settings), std::string(BY_PERSON),
           {{"note", SETTINGS_NOTE}});
  return read_settings(engine, system);
}

}  // namespace desktop::backup
