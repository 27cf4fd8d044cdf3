#pragma once
// The account folder, beside the engine folder and never inside it (an agent can write
// everything in the engine folder), and its settings file account.json as the program reads it.
// The account page writes that file when the person signs in and out; here it is only read.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::account {

inline constexpr std::string_view SETTINGS_FILE = "account.json";
// The four names the settings file may hold; any other is ignored on reading.
inline constexpr std::string_view SETTING_NAMES[] = {"account", "account_link_base", "account_service_url", "email"};

// The account folder's name per system: "PelorinAccount" on Windows and macOS,
// "pelorin-account" elsewhere.
std::string account_folder_name(System system = this_system());
// The account folder beside the engine folder (both lie in the same parent on every system).
std::filesystem::path account_dir_beside(const std::filesystem::path& engine_folder, System system = this_system());

// The account settings: every one of the four names whose value is text. An empty map when the
// folder is none, or the file is missing, a link, too large, or cannot be read or parsed.
std::map<std::string, std::string> read_settings(const std::optional<std::filesystem::path>& folder);

// The account signed in now: the settings' non-empty "account", or none.
std::optional<std::string> signed_in(const std::optional<std::filesystem::path>& folder);

}  // namespace desktop::account
