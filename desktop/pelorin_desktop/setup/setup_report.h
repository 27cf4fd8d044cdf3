#pragma once
// What one setup run did, for the person.
#include <filesystem>
#include <string>
#include <vector>

namespace desktop {

struct SetupReport {
  std::filesystem::path root;
  // The paths made, in the order made (a folder's with "/" at its end).
  std::vector<std::string> created;
  // The paths found already there, in the order looked at.
  std::vector<std::string> kept;
  // Further lines, in the order they arose.
  std::vector<std::string> notes;

  // "engine folder: {root}", "created {path}" each, "kept {path}, already there" each, the
  // notes, then "nothing was missing" when nothing was created.
  std::vector<std::string> lines() const;
};

}  // namespace desktop
