#pragma once
// Whether anything stands at a path, without following a link: a look that fails counts as
// something there, so a name that cannot be checked is never written over.
#include <filesystem>
#include <system_error>

#include "seal/platform/link_safety.h"

namespace desktop::memory {

inline bool something_at(const std::filesystem::path& path) {
  try {
    return seal::look(path).has_value();
  } catch (const std::system_error&) {
    return true;
  }
}

}  // namespace desktop::memory
