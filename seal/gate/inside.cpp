#include "seal/gate/inside.h"

#include "seal/platform/link_safety.h"

namespace seal {

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::filesystem::path a, b;
  try {
    a = real_path(path);
    b = real_path(folder);
  } catch (const std::exception&) {
    return true;  // a place that cannot be resolved is never trusted to lie outside
  }
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai)
    if (ai == a.end() || *ai != *bi) return false;
  return true;
}

}  // namespace seal
