#include "desktop/pelorin_desktop/account/account_settings.h"

#include <algorithm>
#include <exception>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::account {

std::string account_folder_name(System system) {
  return system == System::other ? "pelorin-account" : "PelorinAccount";
}

std::filesystem::path account_dir_beside(const std::filesystem::path& engine_folder, System system) {
  // The engine folder's path may end in a separator; its parent is the folder both lie in.
  std::filesystem::path engine = engine_folder;
  if (!engine.has_filename()) engine = engine.parent_path();
  return engine.parent_path() / account_folder_name(system);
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
    if (known && value.is_string()) settings[name] = value.get<std::string>();
  }
  return settings;
}

std::optional<std::string> signed_in(const std::optional<std::filesystem::path>& folder) {
  const auto settings = read_settings(folder);
  const auto found = settings.find("account");
  if (found == settings.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace desktop::account
