#include "seal/platform/inside.h"

#include <exception>

#include "seal/platform/link_safety.h"

namespace seal {
namespace {

std::filesystem::path placed(const std::filesystem::path& path, Resolving how) {
  if (how == Resolving::all_of_it) return std::filesystem::canonical(path);  // throws where a part is missing
  return real_path(path);
}

}  // namespace

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder, Resolving how) {
  std::filesystem::path p, f;
  try {
    p = placed(path, how);
    f = placed(folder, how);
  } catch (const std::exception&) {
    return true;  // a place that cannot be resolved is never trusted to lie outside
  }
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
    if (pi == p.end() || *pi != *fi) return false;
  return true;
}

}  // namespace seal
