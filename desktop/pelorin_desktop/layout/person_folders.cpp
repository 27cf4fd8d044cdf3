/*
 * Works out the per-person folders from a FolderSource and a System, so each rule can be run for
 * any system with supplied answers. The Windows branches go through ask_known_folder and the
 * others through posix_home; both give a path or raise a failure, so the callers here do no
 * checking of their own. Nothing is cached or created.
 */
#include "desktop/pelorin_desktop/layout/person_folders.h"

#include <cstdio>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {
namespace {

const char* words_of(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::local_appdata:
      return "local app data folder";
    case KnownFolder::profile:
      return "home folder";
    case KnownFolder::roaming_appdata:
      return "roaming app data folder";
    case KnownFolder::documents:
      return "Documents folder";
  }
  return "folder";
}

}  // namespace

std::filesystem::path ask_known_folder(KnownFolder folder, const FolderSource& source) {
  const KnownFolderAnswer answer = source.known_folder(folder);
  // An empty path counts as a refusal even when the result is 0, and the message then says "code
  // 0x0"; a result of 5 reads "code 0x5".
  if (answer.result != 0 || answer.path.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(answer.result));
    system_failure(std::string("the system did not give the ") + words_of(folder) + " (code " + code + ")");
  }
  return answer.path;
}

std::filesystem::path posix_home(const FolderSource& source) {
  // An empty HOME is treated as unset, and the user database is asked only then.
  if (source.home_setting && !source.home_setting->empty()) return std::filesystem::path(*source.home_setting);
  if (const auto home = source.user_database()) return *home;
  system_failure("the system did not give the home folder (the user database has no entry for this user)");
}

std::filesystem::path windows_local_appdata(const FolderSource& source) {
  return ask_known_folder(KnownFolder::local_appdata, source);
}

std::filesystem::path engine_dir(const FolderSource& source, System system) {
  switch (system) {
    case System::windows:
      return windows_local_appdata(source) / "Pelorin";
    case System::macos:
      return posix_home(source) / "Library" / "Application Support" / "Pelorin";
    // Shares the return after the switch, which also covers a value outside the enumerators.
    case System::other:
      break;
  }
  return posix_home(source) / ".local" / "share" / "pelorin";
}

std::filesystem::path home_dir(const FolderSource& source, System system) {
  if (system == System::windows) return ask_known_folder(KnownFolder::profile, source);
  return posix_home(source);
}

std::filesystem::path documents_dir(const FolderSource& source, System system,
                                    const std::optional<std::filesystem::path>& home) {
  // A given home is used before any ask, so this branch does not depend on a system answer.
  if (home) return *home / "Documents";
  if (system == System::windows) return ask_known_folder(KnownFolder::documents, source);
  return posix_home(source) / "Documents";
}

AppFolders app_folders(const FolderSource& source, System system) {
  AppFolders folders;
  if (system == System::windows) {
    // One refused ask fails the whole call, so a partly filled result is not returned; off Windows
    // the other two fields stay without a value.
    folders.home = ask_known_folder(KnownFolder::profile, source).string();
    folders.appdata = ask_known_folder(KnownFolder::roaming_appdata, source).string();
    folders.localappdata = ask_known_folder(KnownFolder::local_appdata, source).string();
  } else {
    folders.home = posix_home(source).string();
  }
  return folders;
}

std::string state_folder_name(System system) { return system == System::other ? "pelorin-state" : "Pelorin State"; }

std::string key_folder_name(System system) { return system == System::other ? "pelorin-key" : "Pelorin Key"; }

}  // namespace desktop
