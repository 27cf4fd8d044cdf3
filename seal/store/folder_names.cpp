/*
 * Lists folders and resolves paths, either as the system does or with letter case ignored.
 * CaseIgnoringNames rebuilds the resolved path part by part, so each lookup runs in the folder as
 * already respelled.
 */
#include "seal/store/folder_names.h"

#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/store/case_key.h"

namespace seal {

std::vector<std::string> FolderNames::list(const std::filesystem::path& folder, std::error_code& ec) const {
  return folder_entry_names(folder, ec);
}

std::filesystem::path FolderNames::resolve(const std::filesystem::path& path) const { return real_path(path); }

const FolderNames& system_folder_names() {
  static const FolderNames names;
  return names;
}

std::filesystem::path CaseIgnoringNames::resolve(const std::filesystem::path& path) const {
  std::filesystem::path real = real_path(path);
  std::filesystem::path out = real.root_path();
  for (const auto& part : real.relative_path()) {
    std::error_code ec;
    std::string spelled = part.string();
    bool there = false;
    try {
      there = look(out / part).has_value();
    } catch (const std::system_error&) {
    }
    // A part found as written is kept; an alias is tried only for a missing one, before the folder
    // is listed.
    if (auto alias = short_names.find(spelled); !there && alias != short_names.end()) {
      spelled = alias->second;
    } else if (!there) {
      // The first listed name with an equal key wins; without one the part stays as given.
      const std::string key = case_key(spelled);
      for (const auto& name : list(out, ec))
        if (case_key(name) == key) {
          spelled = name;
          break;
        }
    }
    out /= spelled;
  }
  return out;
}

std::string CaseIgnoringNames::normcase(const std::filesystem::path& path) const { return case_key(path.string()); }

}  // namespace seal
