#pragma once
// The two path tests the waiting list and I Approve share: a path inside a top folder, and one
// of the agent's instruction files.
#include <string_view>

#include "desktop/pelorin_desktop/layout/engine_names.h"

namespace desktop {

// Whether path lies inside folder (never the folder itself).
inline bool held_under(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

inline bool is_instruction_file(std::string_view path) {
  for (std::string_view spine : SPINE) {
    if (path == spine) return true;
  }
  return false;
}

}  // namespace desktop
