#include "desktop/pelorin_desktop/engine/always_held.h"

#include "desktop/pelorin_desktop/guard/guard_trace.h"

namespace desktop {

PathSet always_held(const std::filesystem::path& root) {
  PathSet held(ALWAYS_HELD_FILES.begin(), ALWAYS_HELD_FILES.end());
  // The guard's own files, asked afresh each time: only Connect, Disconnect and the person's
  // acts on the guard write them, so a hand-made one waits red, never sealed.
  for (const std::string& path : guard::held(root)) held.insert(path);
  return held;
}

}  // namespace desktop
