#include "desktop/pelorin_desktop/app/approve_place.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Whether path lies inside folder, compared part by part; the folder itself counts as inside.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // A trailing separator leaves an empty last part on the folder.
    if (f->empty() && std::next(f) == folder.end()) return true;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The path without a trailing separator, so a folder named with one is that folder.
fs::path without_trailing(fs::path path) {
  if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path;
}

}  // namespace

std::optional<std::string> approve_place(const fs::path& engine_folder, std::string_view name) {
  std::string given(name);
  std::replace(given.begin(), given.end(), '\\', '/');
  const fs::path named = fs::path(given).is_absolute() ? fs::path(given) : engine_folder / given;
  // Two looks: every "." and ".." collapsed as written, then every link followed.
  std::error_code ec;
  const fs::path absolute_root = without_trailing(fs::absolute(engine_folder, ec).lexically_normal());
  if (ec) return "outside";
  const fs::path absolute_name = without_trailing(fs::absolute(named, ec).lexically_normal());
  if (ec) return "outside";
  const fs::path real_root = without_trailing(fs::weakly_canonical(engine_folder, ec));
  if (ec) return "outside";
  const fs::path real_name = without_trailing(fs::weakly_canonical(named, ec));
  if (ec) return "outside";
  std::optional<std::string> remembered;
  for (const auto& [path, root] : {std::pair{absolute_name, absolute_root}, std::pair{real_name, real_root}}) {
    if (lies_inside(path, root / "connect" / "guards") ||
        lies_inside(path, root / "sealed" / "notes" / "connect" / "guards"))
      return "guard";
    if (!lies_inside(path, root) || path == root) remembered = "outside";
  }
  return remembered;
}

}  // namespace desktop
