/*
 * Works out where the account folder lies and reads and rewrites the settings file in it. Reading
 * is lenient: whatever cannot be used is dropped and the rest kept. save_settings starts from that
 * same reading, so it merges its changes into what was readable and writes the whole file anew.
 * signed_in reads the file afresh at each call, so nothing is cached here.
 */
#include "desktop/pelorin_desktop/account/account_settings.h"

#include <algorithm>
#include <exception>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/platform/new_then_move.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::account {

std::string account_folder_name(System system) {
  return system == System::other ? "pelorin-account" : "PelorinAccount";
}

std::filesystem::path account_dir_beside(const std::filesystem::path& engine_folder, System system) {
  // The engine folder's path may end in a separator; its parent is the folder both lie in.
  std::filesystem::path engine = engine_folder;
  // For "/x/engine/" the parent path is "/x/engine", not "/x"; without this step the account
  // folder would land inside the engine folder.
  if (!engine.has_filename()) engine = engine.parent_path();
  return engine.parent_path() / account_folder_name(system);
}

std::filesystem::path account_dir(const FolderSource& source, System system) {
  const std::string name = account_folder_name(system);
  if (system == System::windows) return windows_local_appdata(source) / name;
  const auto home = source.user_database();
  // The lines below dereference home, so they count on system_failure not returning.
  if (!home) system_failure("the system did not give the home folder (the user database has no entry for this user)");
  if (system == System::macos) return *home / "Library" / "Application Support" / name;
  return *home / ".local" / "share" / name;
}

std::map<std::string, std::string> read_settings(const std::optional<std::filesystem::path>& folder) {
  std::map<std::string, std::string> settings;
  if (!folder) return settings;
  nlohmann::json parsed;
  try {
    parsed = strict_json(read_plain_file_within(*folder / SETTINGS_FILE, STATE_FILE_MAX));
  } catch (...) {
    caught_expected();
    return settings;  // missing, unreadable or not JSON: no settings
  }
  if (!parsed.is_object()) return settings;
  for (const auto& [name, value] : parsed.items()) {
    const bool known = std::find(std::begin(SETTING_NAMES), std::end(SETTING_NAMES), name) != std::end(SETTING_NAMES);
    // A known name with a number or null as its value is skipped, and the other entries still
    // count.
    if (known && value.is_string()) settings[name] = value.get<std::string>();
  }
  return settings;
}

std::map<std::string, std::string> save_settings(const std::filesystem::path& folder,
                                                 const std::map<std::string, std::optional<std::string>>& changes) {
  // Every name is checked before anything is read or written, so one bad name leaves the file and
  // the folder as they were.
  for (const auto& [name, value] : changes) {
    if (std::find(std::begin(SETTING_NAMES), std::end(SETTING_NAMES), name) == std::end(SETTING_NAMES)) {
      refuse(name + " is not an account setting");
    }
  }
  // A missing folder or file gives an empty map here, so the first save holds just the changes.
  // Names outside SETTING_NAMES are not read, so they are gone from the file after a save.
  std::map<std::string, std::string> settings = read_settings(folder);
  for (const auto& [name, value] : changes) {
    if (value) {
      settings[name] = *value;
    } else {
      settings.erase(name);
    }
  }
  make_private_dir(folder);
  const nlohmann::json object(settings);
  write_new_then_move(folder / SETTINGS_TEMPORARY, folder / SETTINGS_FILE,
                      dump_json(object, {.sort_keys = true, .indent = 1, .item_separator = ","}) + "\n");
  return settings;
}

std::optional<std::string> signed_in(const std::optional<std::filesystem::path>& folder) {
  const auto settings = read_settings(folder);
  const auto found = settings.find("account");
  // An empty "account" counts the same as a missing one: nobody is signed in.
  if (found == settings.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace desktop::account
