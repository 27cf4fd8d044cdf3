#include "desktop/pelorin_desktop/engine/always_held.h"

namespace desktop {

PathSet always_held(const std::filesystem::path& root) {
  // The guard's own files join here once the guard names them for a folder.
  (void)root;
  return PathSet(ALWAYS_HELD_FILES.begin(), ALWAYS_HELD_FILES.end());
}

}  // namespace desktop
