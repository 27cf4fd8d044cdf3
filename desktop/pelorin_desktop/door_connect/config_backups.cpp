/*
 * Names, makes, lists, trims and reads back the backups of one configuration file. make_backup
 * gets a folder from backup_folder, claims a free name built from the stamp, writes the bytes and
 * then the companion. stamp_of takes such a name apart again for backups and is_backup_name, so
 * the format built in make_backup and backup_stamp and the one read there must change together. No
 * list is kept between calls: the folder's entries are the list, and their order comes from their
 * names. prune_beside expects the path that make_backup has just returned.
 */
#include "desktop/pelorin_desktop/door_connect/config_backups.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/ai_apps.h"
#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/platform/local_time.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "seal/platform/file_io.h"
#include "seal/platform/plain_file.h"
#include "seal/public/helpers.h"

namespace desktop::door_connect {
namespace fs = std::filesystem;
namespace {

// The largest companion read back: an entry is a command and a few arguments.
constexpr std::size_t COMPANION_MOST = 64 * 1024;

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stamp and the number of a backup's name from its tag on, or none.
std::optional<std::pair<std::string, long long>> stamp_of(std::string_view rest) {
  if (!rest.starts_with(BACKUP_TAG)) return std::nullopt;
  rest.remove_prefix(std::string_view(BACKUP_TAG).size());
  if (rest.ends_with(MARKER_SUFFIX)) rest.remove_suffix(std::string_view(MARKER_SUFFIX).size());
  // Eight digits, a hyphen and six digits make 15 characters. For "20250102-030405-2" the result
  // is that stamp and 2; a companion's ".entry" ending fails the check on the number below.
  if (rest.size() < 15 || !digits(rest.substr(0, 8)) || rest[8] != '-' || !digits(rest.substr(9, 6)))
    return std::nullopt;
  const std::string stamp(rest.substr(0, 15));
  rest.remove_prefix(15);
  // A name without a number is the first of its second, so it counts as 1 and sorts before "-2".
  if (rest.empty()) return std::pair{stamp, 1LL};
  // At most 18 digits may follow the hyphen; they fit a long long, so stoll cannot overflow.
  if (rest[0] != '-' || !digits(rest.substr(1)) || rest.size() > 19) return std::nullopt;
  return std::pair{stamp, std::stoll(std::string(rest.substr(1)))};
}

// backup_folder hashes this text, so on Windows two spellings of one path, such as C:/Work and
// c:\work, must come out the same. Elsewhere case counts and the text stays as it is.
std::string case_normal(const fs::path& path) {
  std::string text = path.string();
  if (this_system() == System::windows) {
    std::replace(text.begin(), text.end(), '/', '\\');
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  return text;
}

void write_private(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  seal::UniqueFd fd = open_new_file(path, ec, 0600);
  if (!fd) system_failure("could not make " + path.string() + ": " + ec.message());
  const seal::IoResult wrote = seal::write_every_byte(fd.get(), bytes.data(), bytes.size());
  if (wrote.error != 0 || seal::sync_file(fd.get()) != 0) {
    // Closed before the removal, because Windows can refuse to remove a file that is still open.
    fd.reset();
    seal::remove_file_entry(path);
    system_failure("could not write " + path.string());
  }
  // The mask may have taken bits away; the file is the owner's alone either way.
  seal::set_file_mode(fd.get(), 0600);
}

}  // namespace

bool is_project_config(const fs::path& path) {
  const std::string name = path.filename().string();
  return name == ".mcp.json" || (name == "mcp.json" && path.parent_path().filename() == ".vscode");
}

std::string default_backup_dir(std::string_view platform, const std::optional<std::string>& home,
                               const std::optional<std::string>& localappdata) {
  if (is_windows(platform)) {
    if (!localappdata || localappdata->empty()) refuse("the local app data folder is needed for a project's backup");
    return joined_place(*localappdata, "PelorinDoor/connect-backups", platform);
  }
  if (!home || home->empty()) refuse("the home folder is needed for a project's backup");
  return joined_place(*home, ".local/share/pelorin-door/connect-backups", platform);
}

std::optional<fs::path> backup_folder(const fs::path& config, const std::optional<std::string>& backup_dir) {
  // backup_dir plays no part for a user-level file, which is why prune_beside can pass none.
  if (!is_project_config(config)) return config.parent_path();
  if (!backup_dir) return std::nullopt;
  std::error_code ec;
  fs::path full = fs::absolute(config, ec);
  // weakly_canonical accepts a path whose last parts do not exist yet, so a project file still to
  // be made gets a folder too. If it fails, the absolute path is hashed instead.
  const fs::path real = fs::weakly_canonical(full, ec);
  if (!ec) full = real;
  // The first 32 hex digits, 128 bits of the hash, give each project path its own folder, so that
  // the backups of two projects' .mcp.json files do not mix.
  return fs::path(*backup_dir) / seal::sha256_hex(case_normal(full)).substr(0, 32);
}

// The tag has to follow the configuration's name at once, so a backup of mcp.json5 does not count
// as one of mcp.json.
bool is_backup_name(std::string_view name, std::string_view config_name) {
  if (!name.starts_with(config_name)) return false;
  return stamp_of(name.substr(config_name.size())).has_value();
}

std::vector<fs::path> backups(const fs::path& config, const std::optional<std::string>& backup_dir) {
  const std::optional<fs::path> folder = backup_folder(config, backup_dir);
  std::vector<std::pair<std::pair<std::string, long long>, fs::path>> found;
  if (!folder) return {};
  std::error_code ec;
  const std::string config_name = config.filename().string();
  for (const std::string& name : seal::folder_entry_names(*folder, ec)) {
    if (!name.starts_with(config_name)) continue;
    const auto stamp = stamp_of(std::string_view(name).substr(config_name.size()));
    std::error_code kind_ec;
    // symlink_status does not follow links, so a link or a folder that bears a backup's name is
    // left out.
    if (!stamp || !fs::is_regular_file(fs::symlink_status(*folder / name, kind_ec))) continue;
    found.emplace_back(*stamp, *folder / name);
  }
  // The stamp has a fixed width and starts with the year, so its text order is its time order. The
  // number is compared as a number, which puts "-10" after "-2"; sorting the bare names would not.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> ordered;
  for (auto& [key, path] : found) ordered.push_back(std::move(path));
  return ordered;
}

bool is_marker(const fs::path& backup) { return backup.filename().string().ends_with(MARKER_SUFFIX); }

std::string backup_stamp(TimePoint now) {
  using namespace std::chrono;
  // The offset is the one in force at that moment, and it is added before the day is split off so
  // that the date can change with it: 23:30:00 UTC on 1 January 2025 at +3600 seconds gives
  // 20250102-003000.
  const auto seconds = floor<std::chrono::seconds>(now);
  const auto local = seconds + std::chrono::seconds(local_offset_seconds(seconds.time_since_epoch().count()));
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss clock(local - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02lld%02lld%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

fs::path make_backup(const fs::path& config, bool present, std::string_view bytes, const nlohmann::ordered_json& entry,
                     const std::optional<std::string>& backup_dir, const std::string& stamp) {
  const std::optional<fs::path> where = backup_folder(config, backup_dir);
  if (!where) throw std::logic_error("a project's backup needs a backup folder");
  std::error_code ec;
  fs::create_directories(*where, ec);
  if (ec) system_failure("could not make the folder " + where->string() + ": " + ec.message());
  // This folder holds one project's backups alone, so it can be closed to others. A user-level
  // file's folder is the configuration's own and keeps its permissions.
  if (is_project_config(config)) fs::permissions(*where, fs::perms::owner_all, ec);
  fs::create_directories(config.parent_path(), ec);
  const std::string base = config.filename().string() + BACKUP_TAG + stamp;
  // The open makes a new file or fails, so it claims the name in one step and leaves an older
  // backup as it is. If the name ending in 20250102-030405 is taken, the next try ends in
  // 20250102-030405-2, and so on up to -999.
  for (int number = 1; number <= 999; ++number) {
    const fs::path backup =
        *where / (base + (number >= 2 ? "-" + std::to_string(number) : std::string()) + (present ? "" : MARKER_SUFFIX));
    seal::UniqueFd fd = open_new_file(backup, ec, 0600);
    if (!fd) {
      if (ec == std::errc::file_exists) continue;
      system_failure("could not make the backup " + backup.string() + ": " + ec.message());
    }
    try {
      const seal::IoResult wrote = seal::write_every_byte(fd.get(), bytes.data(), bytes.size());
      if (wrote.error != 0 || seal::sync_file(fd.get()) != 0)
        system_failure("could not write the backup " + backup.string());
      // Closed before the time is set below, because writing changes a file's modification time
      // and must be over by then.
      fd.reset();
      if (present) {
        // The copy keeps the file's times, then is made the owner's alone whatever the file's bits.
        std::error_code time_ec;
        const auto written = fs::last_write_time(config, time_ec);
        if (!time_ec) fs::last_write_time(backup, written, time_ec);
      }
      fs::permissions(backup, fs::perms::owner_read | fs::perms::owner_write, ec);
      const fs::path companion = backup.string() + ENTRY_SUFFIX;
      // A companion left behind by a backup that is gone would make write_private fail, as that
      // opens new files only.
      seal::remove_file_entry(companion);
      write_private(companion, companion_text(entry));
    } catch (...) {
      // Both files go on any failure, so the caller gets either a backup with its companion or an
      // exception.
      remove_backup(backup);
      throw;
    }
    return backup;
  }
  refuse("could not name a backup for " + config.string() + " in " + where->string() + "; refusing");
}

void remove_backup(const fs::path& backup) {
  seal::remove_file_entry(backup);
  seal::remove_file_entry(backup.string() + ENTRY_SUFFIX);
}

void prune_beside(const fs::path& config, const fs::path& made) {
  if (is_project_config(config)) return;
  const std::vector<fs::path> listed = backups(config, std::nullopt);
  // The stamp is local time, which can step back, for instance when summer time ends. The new
  // backup may then sort before older ones, and trimming by that order could remove it, so nothing
  // is trimmed.
  if (listed.empty() || listed.back() != made) return;
  // Adding to i instead of subtracting from the size avoids unsigned wrap-around with fewer than
  // three backups. With five listed, 0 and 1 are removed and 2 to 4 stay.
  for (std::size_t i = 0; i + KEEP_BACKUPS < listed.size(); ++i) remove_backup(listed[i]);
}

std::optional<nlohmann::ordered_json> read_companion(const fs::path& backup) {
  try {
    // The limit is one byte above what companion_from_text accepts, so its size check still has
    // the last word on a text of 65537 bytes.
    const std::string text = seal::read_plain_file(backup.string() + ENTRY_SUFFIX, COMPANION_MOST + 1);
    return companion_from_text(text);
  } catch (const seal::FileReadError&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::ordered_json> companion_from_text(std::string_view text) {
  if (text.size() > COMPANION_MOST) return std::nullopt;
  try {
    nlohmann::ordered_json entry = strict_json_ordered(text);
    if (!entry.is_object()) return std::nullopt;
    return entry;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string companion_text(const nlohmann::ordered_json& entry) { return dump_json(entry, ORDERED_LINE_RAW); }

}  // namespace desktop::door_connect
