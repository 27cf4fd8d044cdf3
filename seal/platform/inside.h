#pragma once
// Whether one place lies in a folder, asked of the places the names reach once every link on
// the way is resolved, so that a link cannot carry a file out of sight of a folder's rule.
#include <filesystem>

namespace seal {

// How much of each path must stand on disk for it to be placed.
enum class Resolving {
  // Links are followed as far as the path exists; the rest is taken by its name, with "." and
  // ".." worked out by the name alone. A place not made yet can be placed.
  as_far_as_it_exists,
  // Every part of the path must exist and is resolved; a missing part cannot be placed.
  all_of_it,
};

// True when path, resolved, is folder resolved or lies anywhere under it ("/a/bc" is not in
// "/a/b"). A place that cannot be resolved counts as inside, so that a caller refusing what
// lies inside fails closed.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder,
            Resolving how = Resolving::as_far_as_it_exists);

}  // namespace seal
