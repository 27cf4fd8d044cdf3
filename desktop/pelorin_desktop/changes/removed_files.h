#pragma once
// Sealed files whose engine file is gone, and the files the person took away through the
// program, whose removal the record already holds.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"

namespace desktop {

// Every sealed copy's relative path (a plain file, no link, not a .sealtmp name), sorted by
// code point; none when sealed/notes is not a folder.
std::vector<std::string> sealed_files(Engine& engine);

// The sealed files whose engine file is gone, that are not one of the program's own
// top-level names, and that the person did not remove through the program, sorted. live is
// the walk this same pass just made (a fresh whole walk when none is given).
std::vector<std::string> removed_files(Engine& engine, const LiveFiles* live = nullptr);

// The files whose last removal by the person (a row by "person" whose removes field names
// them) is later than their own last row. Kept for one state of the ledger (its resolved
// path, size and modification time).
std::set<std::string> removed_by_person(Engine& engine);

}  // namespace desktop
