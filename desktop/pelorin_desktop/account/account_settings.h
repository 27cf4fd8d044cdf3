#pragma once
// The account folder, beside the engine folder and never inside it (an agent can write
// everything in the engine folder), and its settings file account.json as the program reads it.
// The program writes it when the person signs in and out. The service's addresses are never
// taken from it: any process of the person can write it, and the password and the session go
// where the address says; they come from the sealed account_service.json of the engine folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::account {

inline constexpr std::string_view SETTINGS_FILE = "account.json";
inline constexpr std::string_view SETTINGS_TEMPORARY = "account.json.tmp";
// The names the settings file may hold; any other is ignored on reading.
inline constexpr std::string_view SETTING_NAMES[] = {"account", "email"};

// The account folder's name per system: "PelorinAccount" on Windows and macOS,
// "pelorin-account" elsewhere.
std::string account_folder_name(System system = this_system());
// The account folder beside the engine folder (both lie in the same parent on every system).
std::filesystem::path account_dir_beside(const std::filesystem::path& engine_folder, System system = this_system());

// The account folder as the system gives it, never an environment variable: local app data's
// "PelorinAccount" on Windows, and in the home folder of the user database
// "Library/Application Support/PelorinAccount" on macOS and ".local/share/pelorin-account"
// elsewhere. desktop::Error (system kind) when the system will not say.
std::filesystem::path account_dir(const FolderSource& source, System system = this_system());

// The account settings: every one of the four names whose value is text. An empty map when the
// folder is none, or the file is missing, a link, too large, or cannot be read or parsed.
std::map<std::string, std::string> read_settings(const std::optional<std::filesystem::path>& folder);

// Applies the changes (a none value removes the name), writes account.json whole (keys sorted,
// one blank of indent per level, a newline at the end) into the folder, made private when
// missing, and gives the settings now kept. A name outside SETTING_NAMES is refused
// ("<name> is not an account setting"); a failed write raises desktop::Error (system kind).
std::map<std::string, std::string> save_settings(const std::filesystem::path& folder,
                                                 const std::map<std::string, std::optional<std::string>>& changes);

// The account signed in now: the settings' non-empty "account", or none.
std::optional<std::string> signed_in(const std::optional<std::filesystem::path>& folder);

}  // namespace desktop::account
