#pragma once
// The Windows known-folder call, behind a thin layer: the call's raw answer here, the rule
// that turns it into a folder or a failure in layout/person_folders. Elsewhere the call
// answers that the system has none.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace desktop {

enum class KnownFolder { local_appdata, profile, roaming_appdata, documents };

// The published identifier the folder is asked by.
std::string_view known_folder_id(KnownFolder folder);

struct KnownFolderAnswer {
  // The call's result code: 0 for success.
  std::uint32_t result = 0;
  // The path it gave; empty when it gave none.
  std::filesystem::path path;
};

// The system's own answer (no flags, no user token); the memory it hands back is freed.
KnownFolderAnswer ask_system_known_folder(KnownFolder folder);

}  // namespace desktop
