#pragma once
// The per-person folders, asked of the system each time they are needed: the engine folder,
// the home folder, the Documents folder and the AI apps' folders. On Windows they come from
// the known folders; elsewhere from the home folder, which is HOME as the program's entry read
// it when set and not empty, else the user database's entry for the process's real user. No
// other environment value moves any of them. Each ask that the system will not answer fails
// with a desktop::Error of the system kind.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/platform/known_folders.h"
#include "desktop/pelorin_desktop/platform/user_database.h"

namespace desktop {

// Where the answers come from: the system's own calls unless a test hands in others.
struct FolderSource {
  // HOME as the program's entry read it: none when it was not set or was empty.
  std::optional<std::string> home_setting;
  std::function<std::optional<std::filesystem::path>()> user_database = user_database_home;
  std::function<KnownFolderAnswer(KnownFolder)> known_folder = ask_system_known_folder;
};

// The engine folder: local app data's "Pelorin" on Windows, the home folder's
// "Library/Application Support/Pelorin" on macOS and ".local/share/pelorin" elsewhere. Makes nothing.
std::filesystem::path engine_dir(const FolderSource& source, System system = this_system());
// The home folder, where agent tools keep their own settings: the profile folder on Windows.
std::filesystem::path home_dir(const FolderSource& source, System system = this_system());
// The Documents folder: the known folder (where the person moved it) on Windows, the home
// folder's "Documents" elsewhere; with a home given, that folder's "Documents" everywhere.
std::filesystem::path documents_dir(const FolderSource& source, System system = this_system(),
                                    const std::optional<std::filesystem::path>& home = std::nullopt);

// The folders the door's connect step looks in, each as text or no value.
struct AppFolders {
  std::optional<std::string> home;
  std::optional<std::string> appdata;
  std::optional<std::string> localappdata;
};
AppFolders app_folders(const FolderSource& source, System system = this_system());

// The home folder on a POSIX system, and the local app data folder on Windows (the account
// folder's code asks these two directly).
std::filesystem::path posix_home(const FolderSource& source);
std::filesystem::path windows_local_appdata(const FolderSource& source);

// The known folder, or the failure "the system did not give the <words> (code 0x<result>)".
std::filesystem::path ask_known_folder(KnownFolder folder, const FolderSource& source);

// The folder the backup page suggests inside the Documents folder.
inline constexpr const char* BACKUP_FOLDER_NAME = "Pelorin backup";
// Folders beside the engine folder, never inside it, named per system.
std::string state_folder_name(System system = this_system());
std::string key_folder_name(System system = this_system());

}  // namespace desktop
